# Plain front for the CMake presets. `make` builds build/kestrel (optimised
# with a profile of its own runs: see native below), build/kestrel286 and
# build/kestrel-node; `make demo` runs the door on a copy of the sample node;
# `make test` installs the test tools, builds everything and runs every test,
# normal and sanitized; `make fuzz-long` runs each fuzz
# target for a long while; `make install` puts the programs, their manual
# pages and the sample node under $(DESTDIR)$(PREFIX); `make deb` builds the
# same files into a Debian package, build/kestrel_VERSION_ARCH.deb, and checks
# it with lintian.

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
TESTJOBS ?= $(shell n=$$(nproc 2>/dev/null || echo 2); echo $$((n < 4 ? 4 : n)))
FUZZ_JOBS ?= $(shell n=$$(nproc 2>/dev/null || echo 2); echo $$(((n + 1) / 2)))

PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all deps test-deps native i686 asan fuzz fuzz-long many-nodes cluster-nodes test unit-test \
	demo bench key-echo install deb clean

all: native i686

deps:
	@scripts/install-deps build

test-deps:
	@scripts/install-deps test

# The native door is optimised with a profile of its own runs: the build
# (build/default) first brings the build that records it (build/train) up to
# date and, when that door changed, trains it again (scripts/refresh-profile,
# scripts/train-profile), then compiles from the record in build/profile,
# every object again after each training.
native: deps
	cmake --preset default >/dev/null
	cmake --build --preset default -j $(JOBS)
	@ln -sf default/kestrel build/kestrel
	@ln -sf default/kestrel-node build/kestrel-node

i686: deps
	cmake --preset i686 >/dev/null
	cmake --build --preset i686 -j $(JOBS)
	@ln -sf i686/kestrel286 build/kestrel286

asan: test-deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)

fuzz: test-deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)

# Each stage's whole output goes to build/test-logs/STAGE.log; one line per
# stage is printed, then the total.
test: test-deps all asan fuzz
	@scripts/run-tests --jobs $(TESTJOBS)

# Each fuzz target until 10 million executions or 10 minutes, whichever comes
# first (FUZZ_RUNS=..., FUZZ_TIME=seconds; 0 lifts that limit), FUZZ_JOBS
# targets at once (half the processors by default).
fuzz-long: fuzz
	scripts/run-fuzz -j $(FUZZ_JOBS) --long build/fuzz

demo: all
	scripts/demo

bench: test-deps native
	scripts/run-bench build/default

# 64 nodes at once, 20 times, on one USERS file and one caller log; then 8
# times on a caller log that the nodes make at once.
many-nodes: test-deps native
	build/default/bench/many_nodes 64 20
	build/default/bench/many_nodes 64 8 new-log

# A caller's key echo at the More prompt while 64 other nodes show displays.
key-echo: test-deps native
	build/default/bench/key_echo 64 1000

# The nodes on two machines over one replicated GlusterFS volume, served
# from a network namespace of its own: 32 nodes, 10 rounds on the options a
# shared tree needs, then a few on the default options to tell what those
# lose. Root, /dev/fuse and `ip netns` (scripts/cluster-nodes --can says).
cluster-nodes: native
	@scripts/install-deps cluster
	scripts/cluster-nodes

install: native
	DESTDIR="$(DESTDIR)" cmake --install build/default --prefix "$(PREFIX)"

# The package holds what make install puts under /usr (scripts/make-deb).
deb: native
	@scripts/make-deb build/default build

clean:
	rm -rf build
