// Test support: counts operator new calls made on threads that asked to be counted.
#pragma once

namespace VX::TestSupport {

void CountAllocationsOnThisThread();
long CountedAllocations();
void ResetCountedAllocations();

}  // namespace VX::TestSupport
