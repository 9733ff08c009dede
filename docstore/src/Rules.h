#pragma once
// Access rules: which operations may touch which documents, and what a written document may hold.
// The format (JSON) is described in docs/docstore.md. The embedder supplies them (ServerOptions);
// without any, nothing is allowed.
#include "Json.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vq::docstore {

enum class Op : unsigned { Get = 1, List = 2, Create = 4, Update = 8, Delete = 16 };

class Rules {
public:
    // No rules: nothing is allowed.
    static Rules None() { return Rules(); }
    static Rules AllowAll();
    // Throws std::runtime_error with a readable message when the text is not a valid rule set.
    static Rules Parse(std::string_view text);
    static Rules Load(const std::string& path);

    // `fields` is the document as it would be stored (create, update); null for get and delete.
    bool Allows(Op op, const std::vector<std::string>& document, const Json* fields) const;
    bool AllowsList(const std::vector<std::string>& collection) const;
    // Whether some rule could admit a write (create or update) of this document: the early check made
    // before a write is queued; the full check runs when the write is applied.
    bool MayWrite(const std::vector<std::string>& document) const;

    // Who may write a document, when its rule says: `deviceId` (from the rule's "owner" wildcard,
    // cut at "ownerSeparator" when given) must be a device claimed by the caller; `claimField` set
    // means the document is itself a claim whose that field must name the caller. nullopt: the rule
    // names no owner.
    struct OwnerRequirement {
        std::string deviceId;
        std::string claimField;
    };
    std::optional<OwnerRequirement> OwnerOf(const std::vector<std::string>& document) const;
    // The collection of the claim documents (the rule with "claim", a pattern "{collection}/{id}"),
    // where an owner's device id is looked up; empty: none.
    std::string ClaimCollection() const;
    // Whether reading this document needs the owner's token too ("readers": "owner").
    bool OwnerReads(const std::vector<std::string>& document) const;

private:
    enum class Type { Any, String, Integer, Double, Number, Boolean, Timestamp, Null, Bytes, Reference, GeoPoint, Array, Map };
    struct FieldRule {
        std::string name;
        Type type = Type::Any;
        std::optional<double> min, max;
        std::optional<std::size_t> maxLength;
    };
    struct Segment {
        std::string literal;
        bool wildcard = false;
        bool recursive = false;  // {name=**}: one or more segments; last only
    };
    struct Rule {
        std::vector<Segment> pattern;
        unsigned ops = 0;
        bool fieldsListed = false;  // when true, only the listed fields may be written
        std::vector<FieldRule> fields;
        std::vector<std::string> required;
        std::string owner;           // name of the wildcard holding the device id
        std::string ownerSeparator;  // the device id ends before the first of these characters
        std::string claim;           // field that records the owner of a claim document
        bool ownerReads = false;     // "readers": "owner": a get needs the owner's token
    };

    static bool Matches(const Rule& r, const std::vector<std::string>& path);
    static bool FieldsAllowed(const Rule& r, const Json& fields);

    bool open_ = false;
    std::vector<Rule> rules_;
};


}  // namespace vq::docstore
