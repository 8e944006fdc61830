// trelan: the order-taking program. Its program folder is the folder of the
// executable; it has no options of its own.
#include "ui/TrelanApp.h"

int main(int argc, char** argv) { return trelan::ui::RunProgram(argc, argv); }
