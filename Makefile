# Two commands for a newcomer:
#   make demo   installs what is missing, builds, runs the main road on examples/
#               (results in build/demo/)
#   make test   every test, plain and again under AddressSanitizer + UBSan
BUILD      ?= build
SANBUILD   ?= build-san
JOBS       ?= $(shell nproc)
DEB_PACKAGES = cmake ninja-build g++ libncurses-dev libgtest-dev libbenchmark-dev \
               tmux libsqlite3-dev sqlite3 libtiff-tools netpbm
# The keyed-file benchmark's second peer.
DEB_PACKAGES += liblmdb-dev
# The format check of .ci/run (tools/check_format.sh).
DEB_PACKAGES += clang-format
# The fuzz targets (make fuzz, .ci/run): clang with its libFuzzer runtime.
DEB_PACKAGES += clang libclang-rt-14-dev

.PHONY: all build test test-plain test-san demo deps bench clean fuzz fuzz-build

all: build

deps:
	@missing=""; for p in $(DEB_PACKAGES); do \
	  dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "installing:$$missing"; \
	    (apt-get update -qq || true) && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else echo "missing Debian packages:$$missing (run as root to install them)"; fi; \
	fi

# Warnings are errors here (QV_WERROR=ON); a plain cmake Release build only
# shows them.
$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_WERROR=ON

$(SANBUILD)/build.ninja:
	cmake -S . -B $(SANBUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON -DQV_WERROR=ON

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

test-plain: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

test-san: deps $(SANBUILD)/build.ninja
	cmake --build $(SANBUILD) -j $(JOBS)
	cd $(SANBUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 900

test: test-plain test-san

# The demo builds only the programs it runs, quietly (the build's output goes
# to $(BUILD)/demo-build.log), then shows their results.
DEMO_PROGRAMS = qvcont qvindx qvlexi doctext
demo: deps
	@echo "building $(DEMO_PROGRAMS) in $(BUILD)/ (output in $(BUILD)/demo-build.log) ..."
	@mkdir -p $(BUILD)
	@{ [ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_WERROR=ON; } \
	  >$(BUILD)/demo-build.log 2>&1 && cmake --build $(BUILD) -j $(JOBS) --target $(DEMO_PROGRAMS) >>$(BUILD)/demo-build.log 2>&1 \
	  || { tail -n 40 $(BUILD)/demo-build.log; echo "the build failed: see $(BUILD)/demo-build.log"; exit 1; }
	@sh tools/demo.sh $(BUILD)

bench: deps
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BENCH=ON -DQV_TESTS=OFF -DQV_WERROR=ON
	cmake --build build-bench -j $(JOBS)
	@sh tools/bench.sh build-bench

clean:
	rm -rf $(BUILD) $(SANBUILD) build-bench $(FUZZBUILD)

# Fuzzing: every reader of outside input under libFuzzer with ASan + UBSan
# (clang only, a build of its own), each target for FUZZ_SECONDS on its seed
# corpus (kept in FUZZ_WORK between runs), FUZZ_JOBS targets at a time.
FUZZBUILD    ?= build-fuzz
FUZZ_SECONDS ?= 600
FUZZ_JOBS    ?= 4
FUZZ_WORK    ?= $(FUZZBUILD)/work
FUZZ_TARGETS ?=

$(FUZZBUILD)/build.ninja:
	@command -v clang++ >/dev/null 2>&1 || { echo "make fuzz: clang++ not found (Debian packages clang and libclang-rt-14-dev)" >&2; exit 1; }
	@f=$$(clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a); [ -f "$$f" ] || { echo "make fuzz: clang's libFuzzer runtime not found (Debian package libclang-rt-14-dev)" >&2; exit 1; }
	CC=clang CXX=clang++ cmake -S . -B $(FUZZBUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_FUZZ=ON -DQV_TESTS=OFF

fuzz-build: deps $(FUZZBUILD)/build.ninja
	cmake --build $(FUZZBUILD) -j $(JOBS)

fuzz: fuzz-build
	fuzz/run.sh $(FUZZBUILD) $(FUZZ_SECONDS) $(FUZZ_JOBS) $(FUZZ_WORK) $(FUZZ_TARGETS)

# The sharing layer's crash-point, killed-writer and four-station stress tests
# at full size (CI runs them sized down).
.PHONY: stress
stress: build
	cd $(BUILD) && QV_STRESS_FULL=1 ctest --output-on-failure --timeout 3600 \
	  -R '^(Modes/CrashTest|KilledWriterTest|NetStress)\.'
