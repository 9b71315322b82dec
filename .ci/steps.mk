# .ci/steps.mk: CI's steps, as one graph that make runs side by side,
# each step once those it waits for have passed.  .ci/run runs it as
#   make -r -R -j SLOTS -f .ci/steps.mk [GRAPH=1] STEPS='STEP...' GOAL...
# Every target is a step of STEPS, `bash .ci/run --step STEP`, which runs
# it under its time limit and prints its log whole when it ends; one that
# fails, or runs out of time, ends this make, which ends every other.
# Every target is phony: a step runs once a run.  The packages step waits
# for nothing and nothing here waits for it: make is one of the packages
# it installs, so .ci/run runs it first, alone, before make.
.SUFFIXES:
.SILENT:
# The recipes run under this shell alone, whatever the environment says.
SHELL := /bin/sh
.SHELLFLAGS := -c
.PHONY: all $(STEPS)

# A whole run (GRAPH=1) makes all: the release beside the steps that need
# none, and once it is made, the steps that take it, make starting those
# ready in the order of STEPS.  Steps named alone wait for nothing: make
# runs them one at a time, in the order named, and each that needs the
# release makes one itself.
all: $(filter-out packages,$(STEPS))
$(STEPS):
	bash .ci/run --step $@

ifdef GRAPH
test released windows npm bench reprotest source-archive distribution debian13: release
# The cross builds need no release, but wait for it all the same, so
# that make, which goes through its list in order, finds the test step
# ready before them (.ci/run's order says why).
$(filter cross-%,$(STEPS)): release
# reprotest's build shares the cache of the archive's lists, packages and
# roots with the release suite's, which two builds at once would both
# write.
reprotest: test
endif
