// The cloud services against the Dropbox fake server over loopback, as whole processes: a
// 200 MB download against curl fetching the same address into a file, and a listing of a
// folder of 10,000 entries (the same pages) against a Python urllib script that parses them.
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "BenchSupport.h"
#include "cloud/services/CloudSession.h"
#include "cloud/services/ZUDDropBoxService.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/String.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/ScriptServer.h"

namespace {

constexpr int64_t kFileBytes = 200 * 1000 * 1000;
constexpr int kEntries = 10000;

std::filesystem::path benchFolder() { return bench::folder("cloud_transfer"); }
std::string downloadFolder() { return (benchFolder() / "downloads").string(); }

// The fake server in a child process; it ends when its input closes.
struct Fake : ScriptServer {
    Fake() : ScriptServer(CLOUD_FAKES "/fake_dropbox.py") {}
    std::string token;

    std::string base() const { return url(""); }
    nlohmann::json control(const nlohmann::json& command) const {
        http::Request request;
        request.url = base() + "/__control";
        request.method = "POST";
        request.body = command.dump();
        bool done = false;
        std::string body;
        auto task = http::send(std::move(request), [&](const http::Response& r) {
            body = r.body;
            done = true;
        });
        foundation::RunLoop::main().runUntil([&] { return done; }, 120);
        return nlohmann::json::parse(body, nullptr, false);
    }
};

// The fake, seeded once: the 200 MB file, the folder of 10,000 entries, a signed-in token in
// this home, and the service's addresses pointing at it.
Fake& fake() {
    static Fake* made = [] {
        auto* f = new Fake();
        if (f->port() <= 0) return f;
        f->control({{"op", "add"}, {"path", "/Large.pdf"}, {"size", kFileBytes}});
        f->control({{"op", "bulk"}, {"folder", "/Many"}, {"count", kEntries}});
        auto grant = f->control({{"op", "grant"}});
        f->token = grant["access_token"].get<std::string>();
        storeCloudTokens("Dropbox", {f->token, grant["refresh_token"].get<std::string>(), 0});
        auto& defaults = foundation::UserDefaults::standardUserDefaults();
        for (const char* field : {"APIAddress", "ContentAddress"})
            defaults.setObject(foundation::String::make(f->base()), cloudServiceSettingKey("Dropbox", field));
        defaults.synchronize();
        std::filesystem::create_directories(downloadFolder());
        return f;
    }();
    return *made;
}

struct Waiter : ZUDCloudServicesManagerDelegate {
    bool done = false, ok = false;
    void endDownloadFile(M&, const S&, const S&, const S&) override { done = ok = true; }
    void cloudServicesManagerDidFailToDownLoad(M&, const ZUDCloudError*, const S&, const S&, const S&) override {
        done = true;
    }
    void cloudServicesManagerDidEndLoadDirectory(M&) override { done = ok = true; }
    void cloudServicesManagerDidErrorWhenLoadDirectory(M&, const ZUDCloudError*) override { done = true; }
};

// Ours as small programs: the service downloads the file, or lists the folder.
bool downloadChild(const std::string& folder) {
    ZUDDropBoxService service;
    Waiter waiter;
    service.setDelegate(&waiter);
    service.downloadFile("Large.pdf", "/Large.pdf", folder);
    foundation::RunLoop::main().runUntil([&] { return waiter.done; }, 600);
    std::error_code error;
    return waiter.ok && std::filesystem::file_size(folder + "/Large.pdf", error) == uint64_t(kFileBytes);
}

bool listChild() {
    ZUDDropBoxService service;
    Waiter waiter;
    service.setDelegate(&waiter);
    service.listFilesWithFolder("/Many");
    foundation::RunLoop::main().runUntil([&] { return waiter.done; }, 600);
    return waiter.ok && service.dataList().size() == size_t(kEntries);
}

void BM_Download200MBVsCurl(benchmark::State& state) {
    Fake& f = fake();
    if (f.token.empty()) return state.SkipWithError("the fake server did not start");
    const std::string out = downloadFolder() + "/Large.pdf";
    bench::Command curl = {"curl", "-s", "-f", "-X", "POST", "-H", "Authorization: Bearer " + f.token,
                           "-H", "Dropbox-API-Arg: {\"path\":\"/Large.pdf\"}", "-o", out, f.base() + "/2/files/download"};
    for (auto _ : state)
        if (bench::comparePair(state, {bench::child("download", {downloadFolder()})}, {curl}, "curl",
                               [&] { std::filesystem::remove(out); }))
            state.SetBytesProcessed(kFileBytes);
}
BENCHMARK(BM_Download200MBVsCurl)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

void BM_List10000EntriesVsPythonUrllib(benchmark::State& state) {
    Fake& f = fake();
    if (f.token.empty()) return state.SkipWithError("the fake server did not start");
    bench::Command python = {"python3", CLOUD_BENCH_DIR "/cloud_list_urllib.py", f.base(), f.token, "/Many"};
    for (auto _ : state) bench::comparePair(state, {bench::child("list", {})}, {python}, "python_urllib");
}
BENCHMARK(BM_List10000EntriesVsPythonUrllib)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "--child")
        return bench::childMain(argc, argv, {
            {"download", [](const std::vector<std::string>& a) { return a.size() == 1 && downloadChild(a[0]); }},
            {"list", [](const std::vector<std::string>&) { return listChild(); }},
        });
    // Both sides read the same home, inherited by the children: its settings and its token.
    const std::string home = (benchFolder() / "home").string();
    std::filesystem::create_directories(home);
    setenv("LUMORA_HOME", home.c_str(), 1);
    return bench::runThenRemove(argc, argv, benchFolder());
}
