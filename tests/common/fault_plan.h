#pragma once
// A fault plan for the simulated converter from the words of its command line. A word the
// simulator does not take throws, so a mistyped fault fails its test instead of leaving it
// to run against a converter without faults.

#include "sim_faults.h"

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

template <class TWords> TSimFaultPlan Fault_Plan(const TWords& Words, std::uint64_t Seed = 1) {
    TSimFaultPlan Plan;
    Plan.Seed = Seed;
    for (std::string_view Word : Words) {
        std::string Error;
        const auto Fault = Parse_Fault(Word, Error);
        if (!Fault) throw std::invalid_argument("fault '" + std::string(Word) + "': " + Error);
        Plan.Faults.push_back(*Fault);
    }
    return Plan;
}

inline TSimFaultPlan Fault_Plan(std::initializer_list<std::string_view> Words, std::uint64_t Seed = 1) {
    return Fault_Plan<std::initializer_list<std::string_view>>(Words, Seed);
}
