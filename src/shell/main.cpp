// Program entry of vx-launcher.
#include "shell/run_app.h"

int main() {
    return vx::shell::run_app();
}
