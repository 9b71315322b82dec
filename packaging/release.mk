# packaging/release.mk: what a release builds and packages once its
# locks are fetched and its roots made, as one graph of targets that make
# runs side by side, each once its prerequisites are made.  Every target
# is phony, run once a run: a release works in a fresh directory, so there
# is nothing to be up to date with.  packaging/release runs it as
#   env work=WORK parts=PACKAGING make -r -R -O -j JOBS -f packaging/release.mk ARCHES='ARCH...'
# A target PART-ARCH, or PART, is `packaging/part WORK PART [ARCH]`, its
# output into WORK/logs/TARGET and shown with the target's; to make one
# artefact again, run that command alone.
.SUFFIXES:
.SILENT:
per = $(addprefix $(1)-,$(ARCHES))
run = "$$parts/part" "$$work" $(1) >"$$work/logs/$@" 2>&1; status=$$?; cat "$$work/logs/$@"; exit $$status

.PHONY: all source-archive windows wasi npm image $(foreach p,sysroot build answer notice binary-archive deb rpm-package,$(call per,$(p)))
all: npm image

source-archive:
	$(call run,source-archive)
$(call per,sysroot): sysroot-%:
	$(call run,sysroot $*)
$(call per,build): build-%: sysroot-% source-archive
	$(call run,build $*)
# Every architecture is built before any answers, so that one answering
# wrongly leaves none unbuilt.
$(call per,answer): answer-%: $(call per,build)
	$(call run,answer $*)
# Nothing is packaged until every executable has answered.
$(call per,notice): notice-%: $(call per,answer)
	$(call run,notice $*)
windows wasi: $(call per,answer)
	$(call run,$@)
# An architecture's packages one after another: each adds to its record.
$(call per,binary-archive): binary-archive-%: notice-%
	$(call run,binary-archive $*)
$(call per,deb): deb-%: binary-archive-%
	$(call run,deb $*)
$(call per,rpm-package): rpm-package-%: deb-%
	$(call run,rpm-package $*)
npm: $(call per,rpm-package) windows wasi
	$(call run,npm)
image: $(call per,rpm-package)
	$(call run,image)
