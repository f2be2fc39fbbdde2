// The page index: a digest of every page record of the open page streams.
#pragma once

namespace kestrav {

struct TPageIndexEntry {};

}  // namespace kestrav
