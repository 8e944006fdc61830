# The two commands of the README: `make test` and `make run`.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps build test run bench bench-scale sanitize tsan clean package

all: build

deps:
	@bash scripts/install-deps.sh

# Configured every time, so that CI's warnings-as-errors holds in a build
# folder that was first configured without it.
build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRELAN_WERROR=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Builds only what the demo runs, with one line per step (the compiler's
# output goes to $(BUILD)/run-build.log).
run: deps
	@echo "run: configuring $(BUILD)"
	@mkdir -p $(BUILD) && cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRELAN_WERROR=ON >$(BUILD)/run-configure.log 2>&1 || { cat $(BUILD)/run-configure.log; exit 1; }
	@echo "run: building trelan, trelan-cli and trelan-data (log: $(BUILD)/run-build.log)"
	@cmake --build $(BUILD) -j $(JOBS) --target trelan trelan-cli trelan-data >$(BUILD)/run-build.log 2>&1 || { tail -n 30 $(BUILD)/run-build.log; exit 1; }
	@bash scripts/run-demo.sh $(BUILD)

bench: build
	@bash scripts/run-benchmarks.sh $(BUILD)

# The scaling table: the benchmarks whose cost grows with the data at 10k,
# 100k and 1M goods (100, 1,000 and 10,000 stored orders), in a Release
# build of its own; SIZES="goods:orders ..." and REPETITIONS=N change them.
SCALE_BUILD ?= build-release
bench-scale: deps
	cmake -S . -B $(SCALE_BUILD) -DCMAKE_BUILD_TYPE=Release -DTRELAN_WERROR=ON >/dev/null
	cmake --build $(SCALE_BUILD) -j $(JOBS) --target dialogs_bench index_bench startup_bench sync_bench tables_bench trelan-cli trelan-data
	@bash scripts/bench-scale.sh $(SCALE_BUILD)

sanitize: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTRELAN_SANITIZE=ON -DTRELAN_WERROR=ON >/dev/null
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# The Debian package into dist/; ARCH=arm64 cross-builds it and runs the
# core's tests under qemu-user.
package:
	@bash scripts/package.sh $(ARCH)

# The window's transfers under ThreadSanitizer: the worker and the window
# thread (tests/ui/transfer_test.cpp and the window tests that send and
# download through a server, also over TLS).
TSAN_TESTS ?= TransferTest.*:ServerTest.*:OrdersDlgSendTest.*:FtpTest.*:FtpTlsDialogTest.*:TlsWindowTest.*
tsan: deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRELAN_TSAN=ON -DTRELAN_WERROR=ON >/dev/null
	cmake --build build-tsan -j $(JOBS) --target test_ui trelan
	cd build-tsan && QT_QPA_PLATFORM=offscreen TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/ui/tsan.supp" ./test_ui --gtest_filter='$(TSAN_TESTS)'

clean:
	rm -rf $(BUILD) $(SCALE_BUILD) build-asan build-tsan build-package dist
