#pragma once

#include "TextEncoding.h"

#include <string_view>

namespace quillorbit {

// The encoding a name stands for: compared without regard to ASCII case, ignoring surrounding ASCII
// whitespace. Unknown names give an invalid TextEncoding. Our own table decides: ICU's aliases differ
// (ICU takes GB2312 for EUC-CN, which lacks most of GBK).
TextEncoding lookupTextEncoding(std::string_view name);

TextEncoding utf8Encoding();
TextEncoding gbkEncoding();

size_t textEncodingCount();
// The encoding with the given index(), for index < textEncodingCount().
TextEncoding textEncodingAt(size_t index);

} // namespace quillorbit
