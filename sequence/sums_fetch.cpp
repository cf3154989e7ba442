#include "sequence/sums_fetch.h"

#include <memory>

#include "download/compressed_body.h"
#include "encoding/hex.h"
#include "platform/crypto.h"
#include "signing/sha256_sums.h"

namespace {

// Where a fetched file's bytes go: made anew for each try, into body; Whole says afterwards
// whether they were all there.
class Receiver {
public:
    virtual ~Receiver() = default;
    [[nodiscard]] virtual BodySink& Start(std::string& body) = 0;
    [[nodiscard]] virtual bool Whole() const { return true; }
};

class InMemory final : public Receiver {
public:
    explicit InMemory(std::size_t limit) : Limit(limit) {}
    BodySink& Start(std::string& body) override { return Sink.emplace(body, Limit); }

private:
    std::size_t Limit;
    std::optional<StringSink> Sink;
};

// A zstd stream (a patch, given its reference) decoded into body, bounded on both sides as the
// plain file is.
class Decompressed final : public Receiver {
public:
    Decompressed(std::size_t limit, std::string reference)
        : Limit(limit), Reference(std::move(reference)) {}
    BodySink& Start(std::string& body) override {
        Plain = std::make_unique<StringSink>(body, Limit);
        Decoder = std::make_unique<CompressedBody>(*Plain, Reference, StreamSizes{Limit, Limit});
        return *Decoder;
    }
    [[nodiscard]] bool Whole() const override { return Decoder && Decoder->Complete(); }

private:
    std::size_t Limit;
    std::string Reference;
    std::unique_ptr<StringSink> Plain;
    std::unique_ptr<CompressedBody> Decoder;
};

// The file name of the release into body. With a validator it is asked for only if it changed
// (a 304 is a success with status 304).
HttpResult FetchInto(const ReleaseSource& source, const std::string& name, std::string& body,
                     Receiver& receiver, const std::string& unless) {
    const std::string url = source.BaseURL + "/" + name;
    return WithRetries(
        source.Retries,
        [&] {
            body.clear();
            BodySink& sink = receiver.Start(body);
            return unless.empty() ? source.Http.GetURL(url, sink)
                                  : source.Http.GetURLIfChanged(url, sink, unless);
        },
        [&](int retry, const HttpResult&) {
            if (source.OnRetry) {
                source.OnRetry(name, retry);
            }
            return true;
        });
}

// A way SHA256SUMS may come: the file's name, how its body decodes, and the kept validator to
// ask it with (empty: none).
struct SumsFile {
    std::string Name;
    SumsWay Way;
    std::string Reference; // a patch's
    std::string Unless;
};

enum class Tried { Had, NotThere, Failed };

// One way: Had fills release, NotThere lets the next be tried (the server has no such file,
// or it does not decode), Failed ends the check (failure says why).
Tried TryWay(const ReleaseSource& source, const SumsFile& file,
             const std::optional<SignedBytes>& kept, FetchedRelease& release, RunFailure& failure) {
    std::string body;
    InMemory plain(MaxSumsBytes);
    Decompressed decoded(MaxSumsBytes, file.Reference);
    Receiver& receiver = file.Way == SumsWay::Plain ? static_cast<Receiver&>(plain) : decoded;
    const HttpResult reply = FetchInto(source, file.Name, body, receiver, file.Unless);
    if (reply.Ok() && reply.Status == 304 && !file.Unless.empty()) {
        release.Bytes.Sums = kept->Sums;
        release.Bytes.SumsTag = file.Unless;
        release.Bytes.SumsTagOf = file.Name;
        release.Way = SumsWay::Kept;
        return Tried::Had;
    }
    if (reply.Ok() && receiver.Whole()) {
        release.Bytes.Sums = std::move(body);
        release.Bytes.SumsTag = reply.Validator;
        release.Bytes.SumsTagOf = file.Name;
        release.Way = file.Way;
        return Tried::Had;
    }
    // A transfer cut on every try is as good as a file the server lacks: the next way may
    // still come whole.
    const bool notThere = reply.Ok() || reply.Error.Kind == HttpError::HttpStatus ||
                          reply.Error.Kind == HttpError::BodyRefused ||
                          ClassOf(reply.Error) == FailureClass::Cut;
    if (file.Way != SumsWay::Plain && notThere) {
        return Tried::NotThere;
    }
    failure = RequestFailure(RunStep::Signature, file.Name, reply.Error);
    return Tried::Failed;
}

// The ways to try, cheapest first.
std::vector<SumsFile> WaysOf(const std::optional<SignedBytes>& kept, bool plainOnly) {
    const auto unless = [&kept](const char* name) {
        return kept && kept->SumsTagOf == name ? kept->SumsTag : std::string();
    };
    std::vector<SumsFile> ways;
    if (!plainOnly) {
        if (std::string patch = kept ? SumsPatchName(kept->Sums) : std::string(); !patch.empty()) {
            ways.push_back({std::move(patch), SumsWay::Patch, kept->Sums, {}});
        }
        ways.push_back({CompressedSumsName, SumsWay::Compressed, {}, unless(CompressedSumsName)});
    }
    ways.push_back({SumsName, SumsWay::Plain, {}, plainOnly ? std::string() : unless(SumsName)});
    return ways;
}

} // namespace

std::string SumsPatchName(const std::string& heldSums) {
    const std::unique_ptr<Sha256> hash = Sha256::Start();
    if (!hash) {
        return {};
    }
    hash->Add(heldSums);
    return std::string(SumsName) + PatchSuffix(hash->Finish());
}

std::optional<FetchedRelease> FetchReleaseSums(const ReleaseSource& source,
                                               const std::optional<SignedBytes>& kept,
                                               bool plainOnly, RunFailure& failure) {
    const std::string signatureName = std::string(SumsName) + ".sig";
    std::string signature;
    InMemory inMemory(MaxSignatureBytes);
    const HttpResult reply = FetchInto(source, signatureName, signature, inMemory, {});
    if (!reply.Ok()) {
        failure = RequestFailure(RunStep::Signature, signatureName, reply.Error);
        return std::nullopt;
    }
    FetchedRelease release;
    release.Bytes.Signature = std::move(signature);
    // Every signing makes a new signature: the same one is the release held here.
    if (!plainOnly && kept && kept->Signature == release.Bytes.Signature) {
        release.Bytes.Sums = kept->Sums;
        release.Bytes.SumsTag = kept->SumsTag;
        release.Bytes.SumsTagOf = kept->SumsTagOf;
        release.Way = SumsWay::Kept;
        return release;
    }
    for (const SumsFile& way : WaysOf(kept, plainOnly)) {
        switch (TryWay(source, way, kept, release, failure)) {
        case Tried::Had:
            return release;
        case Tried::Failed:
            return std::nullopt;
        case Tried::NotThere:
            break;
        }
    }
    return std::nullopt;
}
