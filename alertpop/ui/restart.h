// The driver's request for a fresh instance of the alert program.
#pragma once

#include "alertpop/ui/single_instance.h"

namespace VX::AlertUi {

// Starts this program's executable again: empty command line, this process's environment and
// current directory, no inherited handles. True when the process started.
bool StartSuccessor();

// Hands the single-instance claim to a successor and ends this process at once with exit
// code 1. Returns (with the claim taken back) only when no successor could be started.
void RestartProgram(SingleInstance& instance);

}  // namespace VX::AlertUi
