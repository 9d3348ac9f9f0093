#include "menu/session.h"

int main(int argc, char** argv) {
    run_menu_session(argc > 0 && argv[0] != nullptr ? argv[0] : "");
}
