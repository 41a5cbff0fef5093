.PHONY: run test setup
run:
	bash scripts/run
test:
	bash scripts/test
setup:
	bash scripts/setup
