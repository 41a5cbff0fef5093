/*
 * Starts the shell with the embedded front-end assets and the library's gateway coordinator.
 */
#include "context/asset_table.h"
#include "shell/app.h"

int main(int argc, char** argv) {
  return korvex::shell::run(argc, argv,
                            {korvex::context::embedded_asset_blob(), korvex::shell::runtime::library_coordinator()});
}
