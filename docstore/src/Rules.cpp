/*
 * Parses a JSON rule set into an ordered list of rules and answers from it which operations a
 * document path permits. Parse checks the structure while it builds the list, so the query methods
 * can rely on patterns that hold together and simply return an answer. Allows, AllowsList and
 * MayWrite accept as soon as one rule fits, so the order of the rules does not affect them.
 * OwnerOf and OwnerReads stop at the first rule that matches the path and operation, so for them
 * the order does matter. A set made by AllowAll answers before any rule is looked at, and a set
 * with no rules refuses.
 */
#include "Rules.h"

#include "Path.h"

#include <fmt/format.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vq::docstore {

namespace {

// The type matters: Load catches std::runtime_error to put the file's path in front of the
// message.
[[noreturn]] void Fail(const std::string& m) { throw std::runtime_error("invalid rules: " + m); }

// Folds the names into one bit mask: "read" gives 1 | 2 = 3 and "write" gives 4 | 8 | 16 = 28.
// Repeated or overlapping names change nothing, and an empty array gives 0, a rule that applies to
// no operation.
unsigned OpsFrom(const Json& allow, const std::string& where) {
    if (!allow.is_array()) Fail(where + ": \"allow\" must be an array of operation names");
    unsigned ops = 0;
    for (const auto& a : allow) {
        // An entry that is not a string becomes "" and so ends in the unknown-operation branch,
        // where dump() shows it as it was written.
        std::string s = a.is_string() ? a.get<std::string>() : "";
        if (s == "get") ops |= unsigned(Op::Get);
        else if (s == "list") ops |= unsigned(Op::List);
        else if (s == "create") ops |= unsigned(Op::Create);
        else if (s == "update") ops |= unsigned(Op::Update);
        else if (s == "delete") ops |= unsigned(Op::Delete);
        else if (s == "read") ops |= unsigned(Op::Get) | unsigned(Op::List);
        else if (s == "write") ops |= unsigned(Op::Create) | unsigned(Op::Update) | unsigned(Op::Delete);
        else Fail(where + ": unknown operation " + a.dump() +
                  " (get, list, create, update, delete, read, write)");
    }
    return ops;
}

}  // namespace

Rules Rules::AllowAll() {
    Rules r;
    r.open_ = true;
    return r;
}

Rules Rules::Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the rules file " + path);
    std::stringstream ss;
    ss << in.rdbuf();
    // Parse knows only the text, so the path is added here. The failure to open the file is thrown
    // outside this block because it already names the path.
    try {
        return Parse(ss.str());
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(path + ": " + e.what());
    }
}

Rules Rules::Parse(std::string_view text) {
    Json doc;
    try {
        doc = Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {
        Fail(std::string("not JSON: ") + e.what());
    }
    if (!doc.is_object() || !doc.contains("rules") || !doc["rules"].is_array())
        Fail("expected an object with a \"rules\" array");
    // Unknown members are refused here and in each rule below, so a misspelt name stops the load
    // instead of leaving a rule without its restriction.
    for (auto it = doc.begin(); it != doc.end(); ++it)
        if (it.key() != "rules") Fail("unknown member \"" + it.key() + "\"");
    Rules rules;
    std::size_t index = 0;
    for (const auto& jr : doc["rules"]) {
        // Messages name a rule by its position counted from 0, and by its pattern as well once
        // that has been read.
        std::string where = fmt::format("rules[{}]", index++);
        if (!jr.is_object()) Fail(where + ": expected an object");
        Rule rule;
        for (auto it = jr.begin(); it != jr.end(); ++it)
            if (it.key() != "match" && it.key() != "allow" && it.key() != "fields" && it.key() != "required" &&
                it.key() != "owner" && it.key() != "ownerSeparator" && it.key() != "claim" && it.key() != "readers")
                Fail(where + ": unknown member \"" + it.key() + "\"");
        if (!jr.contains("match") || !jr["match"].is_string()) Fail(where + ": \"match\" must be a path pattern");
        std::string match = jr["match"].get<std::string>();
        where += " (" + match + ")";
        std::string_view rest = match;
        // Takes one segment per turn up to the next slash. "users/{uid}" gives the literal
        // "users", then the wildcard "{uid}"; at the last segment find returns npos, substr takes
        // the remainder and the loop ends.
        while (true) {
            std::size_t slash = rest.find('/');
            std::string seg(rest.substr(0, slash));
            Segment s;
            // The size test comes first because front and back may not be called on an empty
            // segment.
            if (seg.size() >= 2 && seg.front() == '{' && seg.back() == '}') {
                s.wildcard = true;
                s.literal = seg;  // the wildcard's own text, for "owner"
                s.recursive = seg.ends_with("=**}");
            } else {
                // The validator's own error is replaced by one that says which rule and segment
                // are meant.
                try {
                    ValidateResourceId(seg);
                } catch (const std::exception&) {
                    Fail(where + ": invalid segment \"" + seg + "\"");
                }
                s.literal = seg;
            }
            // Looks at the segment before this one: if that was recursive, something follows it.
            // Matches and OwnerOf depend on a recursive segment being last.
            if (!rule.pattern.empty() && rule.pattern.back().recursive)
                Fail(where + ": a {name=**} segment must come last");
            rule.pattern.push_back(std::move(s));
            if (slash == std::string_view::npos) break;
            rest = rest.substr(slash + 1);
        }
        // Collections and documents alternate in a path, so a fixed pattern of odd length would
        // name a collection. A recursive tail may stand for any number of segments from one up, so
        // its own count says nothing.
        if (rule.pattern.size() % 2 != 0 && !rule.pattern.back().recursive)
            Fail(where + ": a pattern must name documents (an even number of segments)");
        // A rule without "allow" gets an empty mask and grants nothing.
        rule.ops = OpsFrom(jr.value("allow", Json::array()), where);
        if (jr.contains("fields")) {
            const Json& fs = jr["fields"];
            if (!fs.is_object()) Fail(where + ": \"fields\" must be an object");
            // Set even when the object is empty: "fields": {} then admits only documents without
            // fields, while leaving "fields" out puts no limit on names or types.
            rule.fieldsListed = true;
            for (auto f = fs.begin(); f != fs.end(); ++f) {
                const Json& c = f.value();
                std::string fw = where + " field \"" + f.key() + "\"";
                if (!c.is_object()) Fail(fw + ": expected an object");
                FieldRule fr;
                fr.name = f.key();
                static const std::pair<const char*, Type> types[] = {
                    {"any", Type::Any},           {"string", Type::String},     {"integer", Type::Integer},
                    {"double", Type::Double},     {"number", Type::Number},     {"boolean", Type::Boolean},
                    {"timestamp", Type::Timestamp}, {"null", Type::Null},       {"bytes", Type::Bytes},
                    {"reference", Type::Reference}, {"geopoint", Type::GeoPoint}, {"array", Type::Array},
                    {"map", Type::Map}};
                bool known = false;
                // A field listed without a type accepts a value of any kind.
                std::string t = c.value("type", "any");
                for (const auto& [n, ty] : types)
                    if (t == n) {
                        fr.type = ty;
                        known = true;
                    }
                if (!known) Fail(fw + ": unknown type \"" + t + "\"");
                for (auto m = c.begin(); m != c.end(); ++m) {
                    if (m.key() == "type") continue;
                    // Limits are accepted here whatever the field's type, but FieldsAllowed
                    // consults min and max only for the numeric types and maxLength only for
                    // strings. A negative or fractional maxLength is not an unsigned number and is
                    // refused as malformed.
                    if ((m.key() == "min" || m.key() == "max") && m.value().is_number()) {
                        (m.key() == "min" ? fr.min : fr.max) = m.value().get<double>();
                    } else if (m.key() == "maxLength" && m.value().is_number_unsigned()) {
                        fr.maxLength = m.value().get<std::size_t>();
                    } else {
                        Fail(fw + ": unknown or malformed constraint \"" + m.key() + "\"");
                    }
                }
                rule.fields.push_back(std::move(fr));
            }
        }
        if (jr.contains("required")) {
            if (!jr["required"].is_array()) Fail(where + ": \"required\" must be an array of field names");
            for (const auto& r : jr["required"]) {
                if (!r.is_string()) Fail(where + ": \"required\" must be an array of field names");
                rule.required.push_back(r.get<std::string>());
            }
        }
        // Returns an empty string only for an absent member, since a present but empty one is
        // refused. The checks below can therefore read empty as "not given".
        auto text = [&](const char* key) -> std::string {
            if (!jr.contains(key)) return {};
            if (!jr[key].is_string() || jr[key].get<std::string>().empty())
                Fail(where + ": \"" + key + "\" must be a non-empty string");
            return jr[key].get<std::string>();
        };
        std::string owner = text("owner");
        if (!owner.empty()) {
            // Three characters are the least that can hold both braces and a name.
            if (owner.size() < 3 || owner.front() != '{' || owner.back() != '}')
                Fail(where + ": \"owner\" must name a wildcard of the pattern, like \"{uid}\"");
            bool found = false;
            // The comparison includes the braces, because a wildcard segment keeps its whole text
            // as its literal.
            for (const auto& seg : rule.pattern) found = found || (seg.wildcard && seg.literal == owner);
            if (!found) Fail(where + ": \"owner\" " + owner + " is not a wildcard of the pattern");
            rule.owner = owner;
        }
        rule.ownerSeparator = text("ownerSeparator");
        rule.claim = text("claim");
        const std::string readers = text("readers");
        if (!readers.empty() && readers != "anyone" && readers != "owner")
            Fail(where + ": \"readers\" is \"anyone\" or \"owner\"");
        // Leaving "readers" out has the same effect as "anyone".
        rule.ownerReads = readers == "owner";
        if (rule.ownerReads && rule.owner.empty()) Fail(where + ": \"readers\": \"owner\" needs \"owner\"");
        if (!rule.ownerSeparator.empty() && rule.owner.empty()) Fail(where + ": \"ownerSeparator\" needs \"owner\"");
        rules.rules_.push_back(std::move(rule));
    }
    return rules;
}

// Compares segment by segment. A recursive segment at index i needs at least one path segment
// there: a/{r=**} takes a/b and a/b/c, but not a alone. Without one the lengths must agree, so
// runs/{id} refuses runs/x/y at the final test.
bool Rules::Matches(const Rule& r, const std::vector<std::string>& path) {
    const auto& p = r.pattern;
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (p[i].recursive) return path.size() > i;
        if (i >= path.size()) return false;
        if (!p[i].wildcard && p[i].literal != path[i]) return false;
    }
    return path.size() == p.size();
}

// Expects each field's value to be an object whose first member is its type tag and payload, as in
// {"integerValue": "5"}; the value must not be an empty object. The required names are checked
// even when the rule lists no fields.
bool Rules::FieldsAllowed(const Rule& r, const Json& fields) {
    for (const auto& name : r.required)
        if (!fields.contains(name)) return false;
    if (!r.fieldsListed) return true;
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        const FieldRule* fr = nullptr;
        for (const auto& f : r.fields)
            if (f.name == it.key()) fr = &f;
        if (!fr) return false;
        const Json& v = it.value();
        const std::string& kind = v.begin().key();
        const Json& p = v.begin().value();
        // Both bounds are inclusive. The optionals are tested for presence, not value, so a bound
        // of 0 still counts.
        auto inRange = [&](double d) { return (!fr->min || d >= *fr->min) && (!fr->max || d <= *fr->max); };
        switch (fr->type) {
            case Type::Any: break;
            case Type::String:
                if (kind != "stringValue") return false;
                // The length is counted in code points rather than bytes, and a maxLength of 0
                // leaves only the empty string.
                if (fr->maxLength && CodePointCount(p.get_ref<const std::string&>()) > *fr->maxLength) return false;
                break;
            case Type::Integer:
            case Type::Number:
            case Type::Double: {
                double d;
                // An integer's payload is decimal text, a double's a JSON number. "number" takes
                // either kind, "integer" and "double" only their own.
                if (kind == "integerValue" && fr->type != Type::Double) {
                    std::int64_t n = 0;
                    const auto& s = p.get_ref<const std::string&>();
                    std::from_chars(s.data(), s.data() + s.size(), n);
                    d = static_cast<double>(n);
                } else if (kind == "doubleValue" && fr->type != Type::Integer) {
                    if (!p.is_number()) return false;  // NaN and the infinities never satisfy a numeric rule
                    d = p.get<double>();
                } else {
                    return false;
                }
                if (!inRange(d)) return false;
                break;
            }
            case Type::Boolean: if (kind != "booleanValue") return false; break;
            case Type::Timestamp: if (kind != "timestampValue") return false; break;
            case Type::Null: if (kind != "nullValue") return false; break;
            case Type::Bytes: if (kind != "bytesValue") return false; break;
            case Type::Reference: if (kind != "referenceValue") return false; break;
            case Type::GeoPoint: if (kind != "geoPointValue") return false; break;
            case Type::Array: if (kind != "arrayValue") return false; break;
            case Type::Map: if (kind != "mapValue") return false; break;
        }
    }
    return true;
}

// A rule whose field checks fail is passed over, not final: a later rule may still admit the same
// document. With null `fields` only the operation and the path count.
bool Rules::Allows(Op op, const std::vector<std::string>& document, const Json* fields) const {
    if (open_) return true;
    for (const auto& r : rules_) {
        if (!(r.ops & unsigned(op)) || !Matches(r, document)) continue;
        if (fields && !FieldsAllowed(r, *fields)) continue;
        return true;
    }
    return false;
}

// Asks whether a rule covers every document directly in the collection, by matching the
// collection's path with an empty id added.
bool Rules::AllowsList(const std::vector<std::string>& collection) const {
    if (open_) return true;
    std::vector<std::string> probe = collection;
    probe.emplace_back();  // any document id of the collection
    for (const auto& r : rules_) {
        if (!(r.ops & unsigned(Op::List))) continue;
        const auto& p = r.pattern;
        // The recursive segment must begin no later than the document id's place. For the
        // collection runs that is index 1, so runs/{r=**} covers it.
        bool recursiveCovers = false;
        for (std::size_t i = 0; i < p.size(); ++i)
            if (p[i].recursive) recursiveCovers = i <= collection.size();
        // A pattern of fixed length must end in a wildcard: runs/{id} lets runs be listed, while a
        // rule for one named document does not.
        bool lastIsWildcard = p.size() == probe.size() && p.back().wildcard;
        if ((lastIsWildcard || recursiveCovers) && Matches(r, probe)) return true;
    }
    return false;
}

// The first rule that matches the path and allows create or update decides alone; if it names
// neither owner nor claim, later rules are not consulted.
std::optional<Rules::OwnerRequirement> Rules::OwnerOf(const std::vector<std::string>& document) const {
    if (open_) return std::nullopt;
    for (const auto& r : rules_) {
        if (!(r.ops & (unsigned(Op::Create) | unsigned(Op::Update))) || !Matches(r, document)) continue;
        if (r.owner.empty() && r.claim.empty()) return std::nullopt;
        OwnerRequirement req;
        req.claimField = r.claim;
        if (!r.owner.empty()) {
            // Pattern and path indexes line up because only the last segment can be recursive, so
            // the wildcard's index is also that of the id in the path.
            std::size_t i = 0;
            while (i < r.pattern.size() && i < document.size() &&
                   !(r.pattern[i].wildcard && r.pattern[i].literal == r.owner))
                ++i;
            if (i < document.size()) {
                std::string id = document[i];
                // Cuts at the first character found in the separator set: with "_", "dev7_12"
                // becomes "dev7". With no such character find_first_of gives npos and the whole id
                // stays.
                if (!r.ownerSeparator.empty()) id = id.substr(0, id.find_first_of(r.ownerSeparator));
                req.deviceId = std::move(id);
            }
        }
        return req;
    }
    return std::nullopt;
}

// Uses the first claim rule with two segments and a literal collection name; a wildcard there
// would name no single collection.
std::string Rules::ClaimCollection() const {
    for (const auto& r : rules_)
        if (!r.claim.empty() && r.pattern.size() == 2 && !r.pattern[0].wildcard) return r.pattern[0].literal;
    return {};
}

// The first matching rule that allows get decides, whatever later rules say. An open set asks for
// no owner.
bool Rules::OwnerReads(const std::vector<std::string>& document) const {
    if (open_) return false;
    for (const auto& r : rules_)
        if ((r.ops & unsigned(Op::Get)) && Matches(r, document)) return r.ownerReads;
    return false;
}

// Looks at path and operation only, so true does not promise that Allows will accept the fields.
bool Rules::MayWrite(const std::vector<std::string>& document) const {
    if (open_) return true;
    for (const auto& r : rules_)
        if ((r.ops & (unsigned(Op::Create) | unsigned(Op::Update))) && Matches(r, document)) return true;
    return false;
}

}  // namespace vq::docstore
