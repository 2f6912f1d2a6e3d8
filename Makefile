# QRN: `make run` builds everything and shows the main job; `make test` builds
# everything and runs every test. Both install what the machine lacks first.

NATIVE := build/native
WIN32 := build/win32
RELEASE := build/release
CMAKE_GEN := -G Ninja

.PHONY: all run test setup native win32 native-test win32-test bench dist fuzz format clean

all: native win32

setup:
	@scripts/setup.sh

$(NATIVE)/build.ninja: | setup
	cmake -S . -B $(NATIVE) $(CMAKE_GEN) -DQRN_SANITIZE=ON

$(WIN32)/build.ninja: | setup
	cmake -S . -B $(WIN32) $(CMAKE_GEN) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake

native: setup $(NATIVE)/build.ninja
	cmake --build $(NATIVE)

win32: setup $(WIN32)/build.ninja
	cmake --build $(WIN32)

native-test: native
	ctest --test-dir $(NATIVE) --output-on-failure -j2

win32-test: win32
	scripts/with-display ctest --test-dir $(WIN32) --output-on-failure

test: native-test win32-test

run: native win32
	scripts/demo.sh

# Speed and memory against cp and SQLite, on optimised builds (the Windows
# command line under Wine beside the native one).
bench: setup
	cmake -S . -B $(RELEASE) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DQRN_TESTS=OFF
	cmake --build $(RELEASE)
	cmake -S . -B $(RELEASE)-win32 $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DQRN_TESTS=OFF \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
	cmake --build $(RELEASE)-win32 --target qrncli
	QRN_BENCH_WIN32=$(RELEASE)-win32 bench/run.sh $(RELEASE)

# The archive for Windows users, from the optimised Windows tree:
# build/dist/qrn-VERSION-win32.zip, the same bytes for the same sources.
dist: setup
	cmake -S . -B $(RELEASE)-win32 $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DQRN_TESTS=OFF \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DQRN_DIST_DIR=$(CURDIR)/build/dist
	cmake --build $(RELEASE)-win32 --target dist

# libFuzzer runs of the scan, the index reader, the library members and the
# resource and skin file readers (needs clang).
fuzz: setup
	scripts/fuzz.sh

format:
	clang-format -i $$(git ls-files '*.cc' '*.h')

clean:
	rm -rf build
