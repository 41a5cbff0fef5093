#include "shell/app.h"

int main(int argc, char** argv) { return korvex::shell::run(argc, argv); }
