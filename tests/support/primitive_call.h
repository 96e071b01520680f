// Calls a primitive's handler the way the evaluator does, for tests: array
// arguments become OP_ARRAY_REF words of a code vector with their elements
// in a frame, scalars are values, and the argument array is reversed (the
// last source argument first).
//
//   PrimitiveCall call;
//   call.array({0, 0, 0}).array({1, 0, 0}).scalar(2);
//   double v = call.invoke(BI_KVSPHERE);
//   std::vector<double> x = call.array_after(0);  // source argument 0 after the call
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "engine/code/calling.h"
#include "engine/code/opcodes.h"
#include "primitives/builtins.h"

class PrimitiveCall {
public:
    PrimitiveCall() { vector_reset(&code_); }
    ~PrimitiveCall() { vector_release(&code_); }
    PrimitiveCall(const PrimitiveCall &) = delete;
    PrimitiveCall &operator=(const PrimitiveCall &) = delete;

    PrimitiveCall &array(const std::vector<double> &values) {
        sources_.push_back({true, 0.0, static_cast<int32_t>(frame_.size()), static_cast<int32_t>(values.size())});
        frame_.insert(frame_.end(), values.begin(), values.end());
        return *this;
    }

    PrimitiveCall &scalar(double value) {
        sources_.push_back({false, value, 0, 0});
        return *this;
    }

    // Calls the handler of built-in `index`; the argument count must match.
    double invoke(int32_t index) {
        const BuiltinEntry &entry = BuiltinTable[index];
        const PrimitiveHandler handler = BuiltinHandlers[index];
        EXPECT_NE(handler, nullptr) << entry.name << " has no handler";
        EXPECT_EQ(static_cast<int32_t>(sources_.size()), entry.arg_count) << entry.name;
        if (!handler || static_cast<int32_t>(sources_.size()) != entry.arg_count) return 0.0;
        vector_release(&code_);
        vector_create(&code_, 64);
        frame_.push_back(0.0);  // keeps data() valid when every array is empty
        std::vector<double> args(sources_.size());
        for (size_t j = 0; j < sources_.size(); j++) {
            const Source &s = sources_[j];
            EXPECT_EQ(s.array, entry.arg_kinds[j] == ARG_ARRAY) << entry.name << " argument " << j;
            double value = s.value;
            if (s.array) {
                vector_append(&code_, s.size);
                vector_append(&code_, s.base);
                vector_append(&code_, static_cast<int32_t>(OP_ARRAY_REF));
                value = code_.count - 1;
            }
            args[sources_.size() - 1 - j] = value;
        }
        double result = 0.0;
        {
            const CallerFrame caller;
            current_code = &code_;
            current_frame = frame_.data();
            StringList strings;
            strings_reset(&strings);
            result = handler(args.data(), &strings);
        }
        frame_.pop_back();
        return result;
    }

    // The elements of source argument k (an array) as they are now.
    std::vector<double> array_after(size_t k) const {
        const Source &s = sources_.at(k);
        return std::vector<double>(frame_.begin() + s.base, frame_.begin() + s.base + s.size);
    }

private:
    struct Source {
        bool array;
        double value;
        int32_t base;
        int32_t size;
    };
    std::vector<Source> sources_;
    std::vector<double> frame_;
    IntVector code_;
};
