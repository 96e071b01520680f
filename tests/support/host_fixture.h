// A test host: a private working directory (the plug-in writes its report
// into the current directory), model files written into it, and the three
// exports called exactly as a renderer calls them.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <list>
#include <sstream>
#include <string>
#include <vector>

#include "korvatel/host.h"

class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/korvatel-host-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory_ = pattern;
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        previous_ = here;
        ASSERT_EQ(chdir(directory_.c_str()), 0);
    }

    void TearDown() override {
        for (HostFunctionRecord *record : records_) {
            finish(record);
            delete record;
        }
        EXPECT_EQ(chdir(previous_.c_str()), 0);
        std::string command = "rm -rf '" + directory_ + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    static void write_file(const std::string &name, const std::string &text) {
        std::ofstream out(name, std::ios::binary);
        out << text;
    }

    // The report's whole content, or "(none)" when there is no report.
    static std::string report() {
        std::ifstream in("Korvatel.err", std::ios::binary);
        if (!in) return "(none)";
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // initialize with a load line and parameter values; the record
    // stays alive (and is finished) until the end of the test.
    HostFunctionRecord *start(const std::string &spec_line, const std::vector<double> &parameters = {},
                              double *result = nullptr) {
        lines_.push_back(spec_line);
        parameter_sets_.push_back(parameters);
        parameter_sets_.back().resize(120, 0.0);
        HostFunctionRecord *record = new HostFunctionRecord{};
        record->spec_line = lines_.back().c_str();
        record->parameters = parameter_sets_.back().data();
        records_.push_back(record);
        double r = initialize(record);
        if (result) *result = r;
        return record;
    }

    static double at(HostFunctionRecord *record, double x, double y, double z) {
        HostEvalRecord eval{};
        eval.function_record = record;
        const double point[3] = {x, y, z};
        return Korvatel(&eval, point);
    }

private:
    std::string directory_;
    std::string previous_;
    std::vector<HostFunctionRecord *> records_;
    std::list<std::string> lines_;  // kept alive: the record points into them
    std::list<std::vector<double>> parameter_sets_;
};
