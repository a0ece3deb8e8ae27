# Vorn: the two everyday commands are `make run` and `make test`.
.PHONY: all bootstrap configure build run test bench clean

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

bench: bootstrap
	scripts/bench

clean:
	rm -rf build web/dist
