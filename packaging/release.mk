# packaging/release.mk: what a release makes of its parts, as one graph
# of targets that make runs side by side, each once its prerequisites are
# made.  Every target is phony, run once a run: a release works in a
# fresh directory, so there is nothing to be up to date with.  A target
# PART-ARCH, PART-SUITE or PART is `packaging/part WORK PART [ARCH|SUITE]`,
# its output into WORK/logs/TARGET; to make one artefact again, run that
# command alone.  packaging/release runs it as
#   env work=WORK parts=PACKAGING make -r -R -O -j JOBS -f packaging/release.mk \
#       ARCHES='ARCH...' SUITES='SUITE...' [TARGET...]
# first, through roots.bash's side_by_side, for what is locked before the
# roots are made, in three runs, each of targets that wait for none of
# each other: the lists of every suite a row names (SUITES), then each
# architecture's lock, then each root's lock beside each architecture's
# fetch (a rebuild's locks are its BUILDINFO's, taken after the lists);
# their logs are shown once all have ended.  Then it makes all, the
# builds and packages, each target's log shown as it ends.
.SUFFIXES:
.SILENT:
per = $(addprefix $(1)-,$(ARCHES))
run = "$$parts/part" "$$work" $(1) >"$$work/logs/$@" 2>&1; status=$$?; cat "$$work/logs/$@"; exit $$status
# A target of side_by_side's says when it starts and, failing, with what
# status, for the release to show the logs in the order they started and
# name what failed.
lock = echo $@ >>"$$work/logs/.started"; "$$parts/part" "$$work" $(1) >"$$work/logs/$@" 2>&1 || \
	{ status=$$?; echo "$@ $$status" >>"$$work/logs/.failed"; exit $$status; }

.PHONY: all source-archive windows wasi npm image $(foreach p,sysroot build answer notice binary-archive deb rpm-package,$(call per,$(p)))
.PHONY: $(addprefix lists-,$(SUITES)) $(addprefix choose-,$(ARCHES) $(SUITES)) $(call per,fetch)
all: npm image

$(addprefix lists-,$(SUITES)): lists-%:
	$(call lock,lists $*)
$(addprefix choose-,$(ARCHES) $(SUITES)): choose-%:
	$(call lock,choose $*)
$(call per,fetch): fetch-%:
	$(call lock,fetch $*)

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
