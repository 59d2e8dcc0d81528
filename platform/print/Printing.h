#pragma once
// Printing through the CUPS scheduler (the one CUPS_SERVER names, else the system's): its
// destinations and one job per file. The blocking calls talk to the scheduler; the others run
// them on a background queue and answer on the main run loop.
#include <functional>
#include <string>
#include <vector>

namespace print {

struct Destination {
    std::string name;
    std::string instance;  // empty for the printer itself
    bool isDefault = false;
    // "name" or "name/instance", as a job is sent to it.
    std::string displayName() const { return instance.empty() ? name : name + "/" + instance; }
};

struct JobResult {
    std::string path;
    int jobID = 0;  // 0 when the job was refused
    std::string message;
};

// Blocking.
std::vector<Destination> destinations();
// `pageRanges` ("1-3,5"; empty for every page) goes to the job as its "page-ranges".
JobResult printFile(const Destination& destination, const std::string& path, const std::string& title,
                    const std::string& pageRanges = "");

void listDestinations(std::function<void(std::vector<Destination>)> completion);
// One job per file, in order, each titled with its entry of `titles` (the file's name when
// missing); the completion gets every file's result.
void printFiles(Destination destination, std::vector<std::string> paths, std::vector<std::string> titles,
                std::function<void(std::vector<JobResult>)> completion, std::string pageRanges = "");

}  // namespace print
