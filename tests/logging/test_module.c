/* A shared library of the tests' own, to be found beside the test rather than in the system folder. */
int tavlo_test_module_answer(void) {
    return 42;
}
