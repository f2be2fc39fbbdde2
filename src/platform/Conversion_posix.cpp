#include "platform/Conversion.h"

#include <iconv.h>

#include <cerrno>
#include <string>
#include <vector>

namespace kestrav {
namespace {

// Conversion descriptors are opened once per thread and direction: opening
// one loads the converter module, which costs far more than a conversion.
// They are closed when the thread ends.
class TDescriptorCache {
 public:
  ~TDescriptorCache() {
    for (const auto& c : cache_) iconv_close(c.Cd);
  }
  // The descriptor of that direction, reset to its initial state; (iconv_t)-1
  // when iconv cannot convert so.
  iconv_t Get(const char* to, const char* from) {
    for (const auto& c : cache_)
      if (c.To == to && c.From == from) {
        iconv(c.Cd, nullptr, nullptr, nullptr, nullptr);
        return c.Cd;
      }
    iconv_t cd = iconv_open(to, from);
    if (cd != reinterpret_cast<iconv_t>(-1)) cache_.push_back({to, from, cd});
    return cd;
  }

 private:
  struct TCached {
    std::string To, From;
    iconv_t Cd;
  };
  std::vector<TCached> cache_;
};

iconv_t Descriptor(const char* to, const char* from) {
  thread_local TDescriptorCache cache;
  return cache.Get(to, from);
}

// Converts with iconv, replacing what cannot be converted by `replacement`
// ("?" unless given) and skipping `skip(in, left)` input bytes for it. A
// null replacement writes a skipped single byte b as the UTF-8 of U+00b.
}  // namespace

std::string ConvertText(const char* to, const char* from, std::span<const std::uint8_t> in, TSkip skip,
                        const char* replacement) {
  iconv_t cd = Descriptor(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string();
  std::string out;
  out.reserve(in.size() * 2);
  char* src = const_cast<char*>(reinterpret_cast<const char*>(in.data()));
  std::size_t left = in.size();
  char buf[4096];
  while (left > 0) {
    char* dst = buf;
    std::size_t room = sizeof buf;
    std::size_t r = iconv(cd, &src, &left, &dst, &room);
    out.append(buf, static_cast<std::size_t>(dst - buf));
    if (r == static_cast<std::size_t>(-1)) {
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL: one unconvertible character.
      std::size_t n = skip(reinterpret_cast<const std::uint8_t*>(src), left);
      if (n == 0 || n > left) n = left;
      if (replacement == nullptr) {
        for (std::size_t i = 0; i < n; ++i) {
          const auto b = static_cast<std::uint8_t>(src[i]);
          if (b < 0x80) {
            out += static_cast<char>(b);
          } else {
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
          }
        }
        src += n;
        left -= n;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        continue;
      }
      src += n;
      left -= n;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      out += replacement;
    }
  }
  char* dst = buf;
  std::size_t room = sizeof buf;
  iconv(cd, nullptr, nullptr, &dst, &room);
  out.append(buf, static_cast<std::size_t>(dst - buf));
  return out;
}

}  // namespace kestrav
