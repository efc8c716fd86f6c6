// Converting scenario parameters to host variants and variants to text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform_layout.h"
#include "scenario_parser.h"
#include "utf.h"

class MemoryManager;

// A variant with every byte zero: VTYPE_EMPTY.
tVariant emptyVariant();

// Parameters as variants; owns the UTF-16 buffers the strings point to.
class VariantParams {
public:
    explicit VariantParams(const std::vector<Param>& params);
    VariantParams(const VariantParams&) = delete;
    VariantParams& operator=(const VariantParams&) = delete;

    // A further parameter after those of the scenario.
    void append(const tVariant& value);

    // Null when there are no parameters.
    tVariant* data();
    long count() const;

    // Frees strings the component stored into the parameters.
    void releaseReplacedStrings(MemoryManager& memory);

private:
    std::vector<WString> strings_;
    std::vector<tVariant> variants_;
    std::vector<tVariant> passed_;
};

struct VariantText {
    // "vt=N value=..." as printed in output records.
    std::string record;
    // The value alone, unquoted, as stored by "-> NAME".
    std::string value;
};

VariantText describeVariant(const tVariant& variant);

// Frees a string value the component allocated for the host; text that is
// not a memory-manager block is left alone.
void releaseVariantString(tVariant& variant, MemoryManager& memory);
