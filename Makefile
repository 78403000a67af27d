# zvfontlib — entry points. `make test` sets up a fresh machine and runs every build.
PRESETS ?= linux linux-tsan win64 win32
.PHONY: all deps test test-package demo bench fuzz soak docs clean $(addprefix test-,$(PRESETS))

all: test

# Everything every target needs; deps-<set> installs one set only (see
# scripts/install-deps.sh: demo, docs, package, linux, linux-tsan, windows,
# bench, fuzz, soak).
deps:
	@./scripts/install-deps.sh all

deps-%:
	@./scripts/install-deps.sh $*

# The wine prefix (about 40 s of wineboot) is made while the Linux presets
# build; the first Windows preset waits for it.
test: deps
	@mkdir -p build; rm -f build/summary.txt
	@status=0; wine_prep=; \
	case " $(PRESETS) " in *" win"*) \
	  { ./scripts/wine-env.sh start && ./scripts/wine-env.sh stop; } >build/wine-env.log 2>&1 & wine_prep=$$! ;; esac; \
	for p in $(PRESETS); do \
	  case $$p in win*) if [ -n "$$wine_prep" ]; then wait $$wine_prep || cat build/wine-env.log; wine_prep=; fi ;; esac; \
	  ./scripts/test-preset.sh $$p || status=1; done; \
	./scripts/test-package.sh || status=1; \
	if ./scripts/docs.sh >build/docs.log 2>&1; then echo "docs: reference built, every public declaration documented" >>build/summary.txt; \
	else cat build/docs.log; echo "docs: FAILED (see above)" >>build/summary.txt; status=1; fi; \
	echo; echo "Summary:"; cat build/summary.txt; exit $$status

# The plain CMake flow in Release, install, and the example host built against
# the installed package (find_package and pkg-config).
test-package: deps-package
	@mkdir -p build; ./scripts/test-package.sh

test-win64 test-win32: deps-windows
test-linux: deps-linux
test-linux-tsan: deps-linux-tsan
$(addprefix test-,$(PRESETS)): test-%:
	@mkdir -p build; ./scripts/test-preset.sh $*

# Installs only what the Linux demo needs and builds only what it runs.
demo: deps-demo
	@if [ -x scripts/demo.sh ]; then ./scripts/demo.sh; else \
	  echo "make demo: the client and the stand-in service are not built yet; run 'make test'."; fi

bench: deps-bench
	@./scripts/bench.sh

fuzz: deps-fuzz
	@./scripts/fuzz.sh

# The long soak (8 threads x 100,000 requests), 100 service kills and 40
# SIGKILLs of zvfmsd with its kept model, under ASan+UBSan, under TSan and in
# the optimised build (where resident memory growth after the warm-up is
# bounded); ZVF_SOAK_REQUESTS, ZVF_FAULT_ROUNDS, ZVF_KILL_ROUNDS and
# ZVF_SOAK_GROWTH_MIB change them.
soak: deps-soak
	@./scripts/soak.sh

# The API reference for host developers (Doxygen), build/docs/html.
docs: deps-docs
	@./scripts/docs.sh

clean:
	rm -rf build
