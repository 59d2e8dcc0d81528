#include "platform/print/Printing.h"

#include <cups/cups.h>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"

namespace print {

std::vector<Destination> destinations() {
    cups_dest_t* dests = nullptr;
    int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    std::vector<Destination> out;
    for (int i = 0; i < count; ++i)
        out.push_back({dests[i].name ? dests[i].name : "", dests[i].instance ? dests[i].instance : "",
                       dests[i].is_default != 0});
    cupsFreeDests(count, dests);
    std::erase_if(out, [](const Destination& d) { return d.name.empty(); });
    return out;
}

JobResult printFile(const Destination& destination, const std::string& path, const std::string& title,
                    const std::string& pageRanges) {
    JobResult result{path, 0, {}};
    cups_option_t* options = nullptr;
    int optionCount = 0;
    // An instance carries its saved options.
    if (!destination.instance.empty()) {
        cups_dest_t* dests = nullptr;
        int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
        if (cups_dest_t* dest = cupsGetDest(destination.name.c_str(), destination.instance.c_str(), count, dests))
            for (int i = 0; i < dest->num_options; ++i)
                optionCount = cupsAddOption(dest->options[i].name, dest->options[i].value, optionCount, &options);
        cupsFreeDests(count, dests);
    }
    if (!pageRanges.empty()) optionCount = cupsAddOption("page-ranges", pageRanges.c_str(), optionCount, &options);
    result.jobID = cupsPrintFile2(CUPS_HTTP_DEFAULT, destination.name.c_str(), path.c_str(), title.c_str(),
                                  optionCount, options);
    if (result.jobID == 0) result.message = cupsLastErrorString() ? cupsLastErrorString() : "";
    cupsFreeOptions(optionCount, options);
    return result;
}

void listDestinations(std::function<void(std::vector<Destination>)> completion) {
    foundation::dispatchAsync(foundation::globalQueue(), [completion = std::move(completion)] {
        auto list = destinations();
        foundation::RunLoop::main().post([completion, list = std::move(list)] { completion(list); });
    });
}

void printFiles(Destination destination, std::vector<std::string> paths, std::vector<std::string> titles,
                std::function<void(std::vector<JobResult>)> completion, std::string pageRanges) {
    foundation::dispatchAsync(foundation::globalQueue(), [=] {
        std::vector<JobResult> results;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            std::string title = i < titles.size() ? titles[i] : paths[i].substr(paths[i].find_last_of('/') + 1);
            results.push_back(printFile(destination, paths[i], title, pageRanges));
        }
        foundation::RunLoop::main().post([completion, results = std::move(results)] { completion(results); });
    });
}

}  // namespace print
