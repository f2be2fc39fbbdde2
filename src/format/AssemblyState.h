// State of the fragment list and the page-ownership map of the assembly tools.
#pragma once

namespace kestrav {

struct AssemblyState {};

}  // namespace kestrav
