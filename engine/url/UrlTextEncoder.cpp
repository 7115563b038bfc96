#include "UrlTextEncoder.h"

#include "TextEncodingRegistry.h"

#include <cassert>
#include <memory>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/uset.h>
#include <unicode/utf16.h>
#include <vector>

namespace quillorbit {

namespace {

constexpr char16_t s_euroSign = 0x20AC;

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
struct SetCloser {
    void operator()(USet* set) const { uset_close(set); }
};

// The character reference for codePoint, as UTF-16 (for the converter) and as bytes.
template<typename Char>
size_t formatCharacterReference(char32_t codePoint, Char* out)
{
    static constexpr char prefix[] = "%26%23";
    static constexpr char suffix[] = "%3B";
    size_t length = 0;
    for (char c : std::string_view(prefix))
        out[length++] = c;
    char digits[10];
    size_t digitCount = 0;
    do {
        digits[digitCount++] = static_cast<char>('0' + codePoint % 10);
        codePoint /= 10;
    } while (codePoint);
    while (digitCount)
        out[length++] = digits[--digitCount];
    for (char c : std::string_view(suffix))
        out[length++] = c;
    return length;
}
constexpr size_t s_maximumReferenceLength = 6 + 10 + 3;

// Writes characters the converter cannot map as character references. The converter hands the
// reference back through itself, so a stateful encoding (ISO-2022-JP) shifts back to ASCII first.
void writeCharacterReference(const void*, UConverterFromUnicodeArgs* arguments, const UChar*, int32_t,
    UChar32 codePoint, UConverterCallbackReason reason, UErrorCode* error)
{
    if (reason > UCNV_IRREGULAR)
        return;
    *error = U_ZERO_ERROR;
    UChar reference[s_maximumReferenceLength];
    size_t length = formatCharacterReference(static_cast<char32_t>(codePoint), reference);
    const UChar* source = reference;
    ucnv_cbFromUWriteUChars(arguments, &source, reference + length, 0, error);
}

// One encoding's converter on one thread, with the code points it maps both ways.
class ThreadConverter {
public:
    explicit ThreadConverter(TextEncoding encoding)
        : m_isGbk(encoding.isGbk())
    {
        UErrorCode error = U_ZERO_ERROR;
        std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(encoding.converterName(), &error));
        if (U_FAILURE(error))
            return;
        ucnv_setFromUCallBack(converter.get(), writeCharacterReference, nullptr, nullptr, nullptr, &error);
        std::unique_ptr<USet, SetCloser> roundTrip(uset_openEmpty());
        ucnv_getUnicodeSet(converter.get(), roundTrip.get(), UCNV_ROUNDTRIP_SET, &error);
        if (U_FAILURE(error))
            return;
        uset_freeze(roundTrip.get());
        m_converter = std::move(converter);
        m_roundTrip = std::move(roundTrip);
    }

    UConverter* converter() const { return m_converter.get(); }

    // Characters written as references before the converter sees them, so that no converter's own
    // handling decides: ICU may skip default-ignorable code points that the target lacks (U+200B,
    // U+00AD) without calling writeCharacterReference, and its GBK maps U+20AC to 0x80, a byte
    // GBK proper leaves unassigned.
    bool mustEscapeAhead(UChar32 codePoint) const
    {
        if (m_isGbk && codePoint == s_euroSign)
            return true;
        return u_hasBinaryProperty(codePoint, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) && !uset_contains(m_roundTrip.get(), codePoint);
    }

private:
    std::unique_ptr<UConverter, ConverterCloser> m_converter;
    std::unique_ptr<USet, SetCloser> m_roundTrip;
    bool m_isGbk;
};

class ThreadConverters {
public:
    // Null when ICU cannot open the encoding's converter.
    const ThreadConverter* converterFor(TextEncoding encoding)
    {
        if (m_converters.empty())
            m_converters.resize(textEncodingCount());
        auto& slot = m_converters[encoding.index()];
        if (!slot)
            slot = std::make_unique<ThreadConverter>(encoding);
        return slot->converter() ? slot.get() : nullptr;
    }

private:
    std::vector<std::unique_ptr<ThreadConverter>> m_converters;
};

thread_local ThreadConverters s_threadConverters;

// Converts a run that needs no escaping ahead, flushing so that the converter ends in its initial
// state and bytes written directly after it stand on their own.
void convertRun(const ThreadConverter* converter, std::u16string_view run, UrlByteBuffer& output)
{
    if (run.empty())
        return;
    if (!converter) {
        // Runs between escapes hold only ASCII here.
        for (char16_t unit : run)
            output.append(static_cast<char>(unit));
        return;
    }
    const UChar* source = run.data();
    const UChar* sourceEnd = source + run.size();
    while (true) {
        char* target = output.data() + output.size();
        UErrorCode error = U_ZERO_ERROR;
        ucnv_fromUnicode(converter->converter(), &target, output.data() + output.capacity(), &source, sourceEnd, nullptr, true, &error);
        output.resize(static_cast<size_t>(target - output.data()));
        if (error == U_BUFFER_OVERFLOW_ERROR) {
            output.reserve(output.capacity() + 1);
            continue;
        }
        if (U_FAILURE(error))
            ucnv_resetFromUnicode(converter->converter());
        return;
    }
}

} // namespace

void UrlTextEncoder::appendCharacterReference(char32_t codePoint, UrlByteBuffer& output)
{
    char reference[s_maximumReferenceLength];
    output.append(reference, formatCharacterReference(codePoint, reference));
}

void UrlTextEncoder::append(TextEncoding encoding, std::u16string_view text, UrlByteBuffer& output)
{
    if (text.empty())
        return;
    const ThreadConverter* converter = encoding.isValid() ? s_threadConverters.converterFor(encoding) : nullptr;

    size_t runStart = 0;
    size_t i = 0;
    while (i < text.size()) {
        char16_t unit = text[i];
        if (unit < 0x80) {
            ++i;
            continue;
        }
        UChar32 codePoint = unit;
        size_t length = 1;
        bool unpaired = false;
        if (U16_IS_LEAD(unit) && i + 1 < text.size() && U16_IS_TRAIL(text[i + 1])) {
            codePoint = U16_GET_SUPPLEMENTARY(unit, text[i + 1]);
            length = 2;
        } else if (U16_IS_SURROGATE(unit))
            unpaired = true;

        if (unpaired || !converter || converter->mustEscapeAhead(codePoint)) {
            convertRun(converter, text.substr(runStart, i - runStart), output);
            appendCharacterReference(static_cast<char32_t>(codePoint), output);
            runStart = i + length;
        }
        i += length;
    }
    convertRun(converter, text.substr(runStart), output);
}

} // namespace quillorbit
