/*
 * Process entry point: run_linux's result becomes the exit status.
 */
namespace vorn::app {
int run_linux(int argc, char** argv);
}

int main(int argc, char** argv) { return vorn::app::run_linux(argc, argv); }
