// The token list's storage and operations, and the word splitter with its separator table.
// Which words mean what is left to the parser and the statements.

#include "base/TokenList.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <utility>

TokenList::TokenList() : views_(nullptr), begin_(0), end_(0) {}

TokenList::TokenList(std::vector<std::string> tokens) : TokenList() {
  auto owned = std::make_shared<Owned>();
  owned->words = std::move(tokens);
  owned->views.assign(owned->words.begin(), owned->words.end());
  views_ = owned->views.data();
  end_ = owned->views.size();
  owned_ = std::move(owned);
}

TokenList TokenList::borrowing(const std::vector<std::string_view>& words) {
  TokenList list;
  list.views_ = words.data();
  list.end_ = words.size();
  return list;
}

TokenList TokenList::slice(size_t from, size_t to) const {
  TokenList part = *this;
  to = std::min(to, size());
  from = std::min(from, to);
  part.begin_ = begin_ + from;
  part.end_ = begin_ + to;
  return part;
}

size_t TokenList::find(std::string_view text, size_t from) const {
  for (size_t i = from; i < size(); ++i) {
    if (same((*this)[i], text)) return i;
  }
  return size();
}

std::vector<std::string> TokenList::toVector() const {
  std::vector<std::string> tokens;
  tokens.reserve(size());
  for (size_t i = 0; i < size(); ++i) tokens.emplace_back((*this)[i]);
  return tokens;
}

// ----------------------------------------------------------------------------------------------
// Word splitter

namespace {

#if defined(__SSE2__)
// One bit per byte of a 16-byte block: set for the six separators.
inline uint32_t blankMask(const char* p) {
  __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i space = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '));
  // '\t' to '\r' are 9 to 13: shifted down by 9 and biased for a signed comparison, they are
  // the bytes below 5.
  __m128i shifted = _mm_sub_epi8(bytes, _mm_set1_epi8(static_cast<char>(9 - 128)));
  __m128i control = _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(5 - 128)));
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(space, control)));
}
#endif

}  // namespace

// Blocks of 16 bytes are classified at once where the processor allows.
void splitWords(std::string_view line, std::vector<std::string_view>& words) {
  const char* data = line.data();
  size_t n = line.size();
  size_t i = 0;
  size_t start = 0;
  bool inWord = false;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    uint32_t nonBlank = ~blankMask(data + i) & 0xFFFFu;
    // A word starts or ends wherever a byte differs in kind from the one before it.
    uint32_t edges = (nonBlank ^ ((nonBlank << 1) | (inWord ? 1u : 0u))) & 0xFFFFu;
    while (edges != 0) {
      size_t at = i + static_cast<size_t>(__builtin_ctz(edges));
      edges &= edges - 1;
      if (inWord) {
        words.emplace_back(data + start, at - start);
      } else {
        start = at;
      }
      inWord = !inWord;
    }
  }
#endif
  for (; i < n; ++i) {
    bool blank = isSeparator(data[i]);
    if (!blank && !inWord) {
      start = i;
      inWord = true;
    } else if (blank && inWord) {
      words.emplace_back(data + start, i - start);
      inWord = false;
    }
  }
  if (inWord) words.emplace_back(data + start, n - start);
}
