// Encoding and resolving 80-unit URLs with Chinese paths and queries: URLs per second and heap
// allocations per URL. Allocations are counted by standing in for glibc's malloc family, which
// catches operator new and ICU's own allocations alike.
#include "EncodeUrlBytesGbk.h"
#include "TextEncodingRegistry.h"
#include "UrlResolver.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
// glibc's own allocator entry points: the replacements below count each call and then hand it to
// these.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);

// Counts calls to the malloc family from every thread of the process; only differences between two
// reads are reported.
static std::atomic<size_t> s_allocations { 0 };

void* malloc(size_t size)
{
    s_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size)
{
    s_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}

// Each realloc call counts once, whether or not it moves the block.
void* realloc(void* pointer, size_t size)
{
    s_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(pointer, size);
}

// __libc_memalign takes the alignment first and then the size, as aligned_alloc does.
void* aligned_alloc(size_t alignment, size_t size)
{
    s_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(alignment, size);
}
}

using namespace quillorbit;

namespace {

constexpr size_t s_urlLength = 80;

// Each pattern is cut or padded with Chinese path text to 80 units.
std::vector<std::u16string> makeUrls()
{
    static const char16_t* patterns[] = {
        u"http://www.example.com/资料/文档/第一章/图片.png?名称=中文&页=3",
        u"https://example.com/搜索?q=弹幕+直播&排序=最新&分类=全部&页码=12",
        u"/房间/大屏幕/设置?标题=今天的弹幕&颜色=红色#评论区",
        u"ws://127.0.0.1:8080/弹幕/连接?令牌=abcdef0123456789&房间=一号厅",
        u"../上级目录/下载/客户端安装包.exe?版本=3.0.0.0&渠道=官网",
        u"?关键词=中文网址编码测试&来源=首页",
        u"/api/用户/资料/头像/大图?宽=640&高=480&格式=png&质量=高",
        u"http://例子.测试/路径/页面.html?参数=值",
    };
    std::vector<std::u16string> urls;
    for (const char16_t* pattern : patterns) {
        std::u16string url(pattern);
        // Padding goes just before the first ? or #, so the path grows while the query and
        // fragment stay whole. With neither present, the padding goes at the end.
        size_t split = url.find_first_of(u"?#");
        if (split == std::u16string::npos)
            split = url.size();
        // Short patterns are padded with the filler unit up to 80 units; resize then cuts longer
        // patterns to 80, which may cut into their query.
        while (url.size() < s_urlLength)
            url.insert(split, 1, u'段');
        url.resize(s_urlLength);
        urls.push_back(std::move(url));
    }
    return urls;
}

const std::vector<std::u16string>& urls()
{
    // Built on first use; C++ static initialization runs this once even when four benchmark
    // threads call it at the same moment.
    static const std::vector<std::u16string> all = makeUrls();
    return all;
}

void reportPerUrl(benchmark::State& state, size_t allocationsBefore)
{
    size_t processed = static_cast<size_t>(state.iterations()) * urls().size();
    state.SetItemsProcessed(static_cast<int64_t>(processed));
    // Allocations since the snapshot, divided by iterations times the 8 URLs. For example, 1600
    // allocations over 100 iterations is 1600 / 800 = 2 per URL.
    state.counters["allocs/URL"] = static_cast<double>(s_allocations.load() - allocationsBefore) / static_cast<double>(processed);
}

void encodeUrlBytesGbkMix(benchmark::State& state, const char* encodingName)
{
    TextEncoding encoding = lookupTextEncoding(encodingName);
    UrlByteBuffer output;
    // An untimed pass first, so one-time setup such as opening converters falls outside both the
    // timing and the allocation count.
    for (const auto& url : urls())
        encodeUrlBytesGbk(url, encoding, output); // opens this thread's converters
    // Snapshot taken after the warm-up, so only steady-state allocations count.
    size_t before = s_allocations.load();
    for (auto _ : state) {
        for (const auto& url : urls()) {
            encodeUrlBytesGbk(url, encoding, output);
            benchmark::DoNotOptimize(output.data());
        }
    }
    reportPerUrl(state, before);
}

void resolveUrlMix(benchmark::State& state, const char* encodingName)
{
    // The same warm-up for resolving, against a fixed http base page.
    for (const auto& url : urls())
        benchmark::DoNotOptimize(resolveUrl(url, "http://example.com/dir/page.html", encodingName));
    size_t before = s_allocations.load();
    for (auto _ : state) {
        for (const auto& url : urls())
            benchmark::DoNotOptimize(resolveUrl(url, "http://example.com/dir/page.html", encodingName));
    }
    reportPerUrl(state, before);
}

// A baseline with only ASCII units, resolved for a UTF-8 page.
void resolveAsciiUrl(benchmark::State& state)
{
    std::u16string url = u"/api/room/screen/settings?title=today&colour=red&page=12&order=latest#comments";
    size_t before = s_allocations.load();
    for (auto _ : state)
        benchmark::DoNotOptimize(resolveUrl(url, "http://example.com/dir/page.html", "UTF-8"));
    state.SetItemsProcessed(state.iterations());
    // One URL per iteration here, so the allocation count is divided by the iteration count alone.
    state.counters["allocs/URL"] = static_cast<double>(s_allocations.load() - before) / static_cast<double>(state.iterations());
}

} // namespace

BENCHMARK_CAPTURE(encodeUrlBytesGbkMix, utf8Page, "UTF-8");
BENCHMARK_CAPTURE(encodeUrlBytesGbkMix, gbkPage, "GBK");
BENCHMARK_CAPTURE(encodeUrlBytesGbkMix, shiftJisPage, "Shift_JIS");
// Four threads run the same loop at once; each thread's warm-up pass opens its own converters
// before its snapshot.
BENCHMARK_CAPTURE(encodeUrlBytesGbkMix, utf8PageFourThreads, "UTF-8")->Threads(4);
BENCHMARK_CAPTURE(resolveUrlMix, utf8Page, "UTF-8");
// The page encoding name goes to resolveUrl exactly as given.
BENCHMARK_CAPTURE(resolveUrlMix, gb2312Page, "GB2312");
BENCHMARK(resolveAsciiUrl);

BENCHMARK_MAIN();
