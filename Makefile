# Vorn: the two everyday commands are `make run` and `make test`.
.PHONY: all bootstrap configure build run test bench fuzz tsan package clean

all: build

bootstrap:
	scripts/bootstrap

configure: bootstrap
	@if [ ! -f build/build.ninja ]; then cmake --preset dev; fi

build: configure
	cmake --build build

run: build
	scripts/run

test: build
	scripts/test

# SESSION_MINUTES: the long listening session's length (10 unless given).
bench: bootstrap
	SESSION_MINUTES=$(or $(SESSION_MINUTES),10) scripts/bench

# build/release/package/vorn-<version>-linux-<arch>.tar.gz: the tree the
# updater installs, from the optimised build (build/release).
package: bootstrap
	@if [ ! -f build/release/build.ninja ]; then cmake --preset release; fi
	cmake --build build/release
	BUILD_DIR=build/release scripts/package

# FUZZ_SECONDS=600 make fuzz: each libFuzzer target for that long (default 60 s).
fuzz: bootstrap
	scripts/fuzz

# The native unit and integration tests built with ThreadSanitizer (build/tsan).
tsan: bootstrap
	scripts/tsan

clean:
	rm -rf build web/dist
