// Runs every benchmark and prints, for each group, the ratio of each subject's
// time to the group's baseline: benchmarks are named "group/baseline" and
// "group/<subject>" (further "/args" may follow and are matched as well;
// whole-process benchmarks report manual time, which is what is compared).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

class ratio_reporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
            std::string name = without_iterations(r.benchmark_name());
            // A whole-process benchmark reports its children's processor time
            // as manual time; the others are measured on this process.
            const bool manual = name.find("/manual_time") != std::string::npos;
            times_[name] = manual ? r.GetAdjustedRealTime() : r.GetAdjustedCPUTime();
            order_.push_back(name);
        }
    }

    void print_ratios() const {
        std::printf("\n%-50s %10s\n", "subject / baseline (processor time)", "ratio");
        for (const std::string& name : order_) {
            std::size_t slash = name.find('/');
            if (slash == std::string::npos) continue;
            std::string group = name.substr(0, slash);
            std::string rest = name.substr(slash + 1);
            std::size_t more = rest.find('/');
            std::string subject = rest.substr(0, more);
            std::string args = more == std::string::npos ? "" : rest.substr(more);
            if (subject == "baseline") continue;
            auto base = times_.find(group + "/baseline" + args);
            if (base == times_.end() || base->second <= 0) continue;
            std::printf("%-50s %10.2f\n", name.c_str(), times_.at(name) / base->second);
        }
    }

  private:
    // A subject and its baseline may run a different number of times; the
    // "/iterations:N" part of their names is not part of the pairing.
    static std::string without_iterations(std::string name) {
        const std::string mark = "/iterations:";
        for (std::size_t at; (at = name.find(mark)) != std::string::npos;) {
            std::size_t end = name.find('/', at + 1);
            name.erase(at, end == std::string::npos ? std::string::npos : end - at);
        }
        return name;
    }

    std::map<std::string, double> times_;
    std::vector<std::string> order_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}
