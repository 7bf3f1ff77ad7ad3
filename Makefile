# Pelto: two commands do everything on a fresh machine.
#   make demo   build, lay out the sample system under build/demo and run it
#   make test   build with AddressSanitizer and UndefinedBehaviorSanitizer, run every test
#   make fuzz   build the libFuzzer targets (clang) and run each FUZZ_TIME seconds
#   make faults inject faults from outside into the release binaries (CASE=pattern for some)
#   make deb    the Debian package build/pelto_VERSION_ARCH.deb
#   make format the project's .clang-format on every C++ file (format-check: only check)

BUILD      ?= build
TEST_BUILD ?= build/asan
JOBS       ?= 2
PREFIX     ?= /usr/local
FUZZ_BUILD ?= build/fuzz
FUZZ_TIME  ?= 60

# Debian packages the build needs, and those the peer tests use.
BUILD_PACKAGES = g++ cmake ninja-build pkg-config libncurses-dev libgtest-dev
BENCH_PACKAGES = libbenchmark-dev time
FUZZ_PACKAGES  = clang
FAULT_PACKAGES = strace fiu-utils python3
PEER_PACKAGES  = binkd crashmail tmux
DEB_PACKAGES   = build-essential debhelper dpkg-dev
FORMAT_PACKAGES = clang-format

.PHONY: all build demo test fuzz faults deps peer-deps bench install deb clean format format-check

all: build

deps:
	@sh tools/ensure-packages.sh required $(BUILD_PACKAGES)

peer-deps:
	@sh tools/ensure-packages.sh optional $(PEER_PACKAGES)

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELTO_TESTS=OFF -DPELTO_BENCH=OFF >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	sh tools/demo.sh $(BUILD)

test: deps peer-deps
	cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPELTO_SANITIZE=ON -DPELTO_WERROR=ON -DPELTO_BENCH=OFF >/dev/null
	cmake --build $(TEST_BUILD) -j $(JOBS)
	cd $(TEST_BUILD) && UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

fuzz: deps
	@sh tools/ensure-packages.sh required $(FUZZ_PACKAGES)
	CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPELTO_FUZZ=ON \
	  -DPELTO_TESTS=OFF -DPELTO_BENCH=OFF >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	sh tools/fuzz.sh $(FUZZ_BUILD) $(FUZZ_TIME) $(FUZZ_TARGETS)

# The fault suite runs the release binaries of `make build`; its checker is
# built from the tests' own readers of the file formats.
faults: build
	@sh tools/ensure-packages.sh required $(FAULT_PACKAGES)
	@mkdir -p $(BUILD)/faults
	$(CXX) -std=c++20 -O1 -Wall -Wextra -Itests -o $(BUILD)/faults/fault_check \
	  tests/faults/fault_check.cpp tests/support/ftn_files.cpp
	python3 tests/faults/run.py --build $(BUILD) --jobs $(JOBS) $(if $(CASE),--case '$(CASE)')

bench: deps
	@sh tools/ensure-packages.sh required $(BENCH_PACKAGES)
	cmake -S . -B $(BUILD)/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELTO_TESTS=OFF -DPELTO_BENCH=ON >/dev/null
	cmake --build $(BUILD)/bench -j $(JOBS)
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

deb: deps
	@sh tools/ensure-packages.sh required $(DEB_PACKAGES)
	JOBS=$(JOBS) sh tools/build-deb.sh $(BUILD)

clean:
	rm -rf $(BUILD)

# Every tracked C++ file in the house style of .clang-format.
FORMAT_FILES = git ls-files '*.cpp' '*.h'

format:
	@sh tools/ensure-packages.sh required $(FORMAT_PACKAGES)
	$(FORMAT_FILES) | xargs clang-format -i

format-check:
	@sh tools/ensure-packages.sh required $(FORMAT_PACKAGES)
	$(FORMAT_FILES) | xargs clang-format --dry-run --Werror
