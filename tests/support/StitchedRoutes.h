// The routes by which the five-digest engine computes a digest: the class
// alone, or a stitched kernel together with other digests. Each route is a
// TDG_hashclass, so that the tests written for the classes run unchanged
// over every stitched kernel that the current code path offers (with
// --portable, those without the SHA extensions).
#pragma once

#include "digest/cpu/CpuFeatures.h"
#include "digest/hash/DGhaval.h"
#include "digest/hash/DGmd5.h"
#include "digest/hash/DGsha1.h"
#include "digest/hash/DGsha256.h"
#include "digest/hash/DGtiger.h"
#include "digest/stitched/StitchedGroup.h"
#include "digest/stitched/StitchedKernels.h"

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

// One digest T computed by the stitched kernel for the digest set Set: the
// kernel's other digests run alongside on the same bytes, as in the engine.
template <class T, unsigned Set>
class StitchedProbe final : public TDG_hash
{
public:
    explicit StitchedProbe(QObject *owner = nullptr) : TDG_hash(owner) {}
    ~StitchedProbe() override { Wipe(); }

    static TDG_hashclass probeClass()
    {
        return {&T::ClassId, &T::ClassAlgorithm, &T::ClassHashSize, &T::RunSelfTest,
                [](QObject *owner) -> TDG_hash * { return new StitchedProbe(owner); }};
    }
    TDG_hashclass HashClass() const override { return probeClass(); }

    void BeginHash() override
    {
        Wipe();
        StitchedGroup::Members members;
        begin(m_md5, stitched::Md5, members.md5);
        begin(m_sha1, stitched::Sha1, members.sha1);
        begin(m_sha256, stitched::Sha256, members.sha256);
        begin(m_tiger, stitched::Tiger, members.tiger);
        begin(m_haval, stitched::Haval, members.haval);
        m_group = std::make_unique<StitchedGroup>(*stitched::kernelFor(Set, cpu::useShaExtensions()), members);
        HashActive = true;
    }

    void AddBytes(const void *buffer, std::uint32_t count) override
    {
        requireActive();
        m_group->add(static_cast<const unsigned char *>(buffer), count);
    }

    void FinishHash(void *digest) override
    {
        requireActive();
        m_group->flush();
        unsigned char other[32];
        for (TDG_hash *h : std::initializer_list<TDG_hash *>{&m_md5, &m_sha1, &m_sha256, &m_tiger, &m_haval})
            if (h->isActive())
                h->FinishHash(h == member() ? digest : other);
        Wipe();
    }

    void Wipe() override
    {
        m_group.reset();
        for (TDG_hash *h : std::initializer_list<TDG_hash *>{&m_md5, &m_sha1, &m_sha256, &m_tiger, &m_haval})
            h->Wipe();
        HashActive = false;
    }

private:
    template <class H>
    void begin(H &h, unsigned digest, H *&slot)
    {
        if (Set & digest) {
            h.BeginHash();
            slot = &h;
        }
    }

    TDG_hash *member()
    {
        if constexpr (std::is_same_v<T, TDG_md5>)
            return &m_md5;
        else if constexpr (std::is_same_v<T, TDG_sha1>)
            return &m_sha1;
        else if constexpr (std::is_same_v<T, TDG_sha256>)
            return &m_sha256;
        else if constexpr (std::is_same_v<T, TDG_tiger>)
            return &m_tiger;
        else
            return &m_haval;
    }

    TDG_md5 m_md5;
    TDG_sha1 m_sha1;
    TDG_sha256 m_sha256;
    TDG_tiger m_tiger;
    TDG_haval m_haval;
    std::unique_ptr<StitchedGroup> m_group;
};

struct Route
{
    std::string name;
    TDG_hashclass cls;
};

// The digest sets of the stitched kernels the routes cover; a test checks
// that these are all the kernels there are.
constexpr unsigned StitchedSets[] = {
    stitched::Md5 | stitched::Tiger,
    stitched::Sha1 | stitched::Sha256,
    stitched::Md5 | stitched::Sha1 | stitched::Sha256 | stitched::Tiger,
    stitched::Haval | stitched::Sha1,
    stitched::Md5 | stitched::Sha256 | stitched::Tiger,
};

namespace stitchedroutes {

template <class T>
constexpr unsigned digestOf()
{
    if constexpr (std::is_same_v<T, TDG_md5>)
        return stitched::Md5;
    else if constexpr (std::is_same_v<T, TDG_sha1>)
        return stitched::Sha1;
    else if constexpr (std::is_same_v<T, TDG_sha256>)
        return stitched::Sha256;
    else if constexpr (std::is_same_v<T, TDG_tiger>)
        return stitched::Tiger;
    else
        return stitched::Haval;
}

inline std::string setName(unsigned set)
{
    static const char *const names[] = {"Md5", "Sha1", "Sha256", "Tiger", "Haval"};
    std::string out = "stitched";
    for (int i = 0; i < stitched::DigestCount; ++i)
        if (set & (1u << i))
            out += std::string(" ") + names[i];
    return out;
}

template <class T, std::size_t... I>
std::vector<Route> routesOf(std::index_sequence<I...>)
{
    std::vector<Route> routes = {{"alone", hashClassOf<T>()}};
    const auto add = [&](unsigned set, TDG_hashclass cls) {
        if ((set & digestOf<T>()) && stitched::kernelFor(set, cpu::useShaExtensions()))
            routes.push_back({setName(set), cls});
    };
    (add(StitchedSets[I], StitchedProbe<T, StitchedSets[I]>::probeClass()), ...);
    return routes;
}

} // namespace stitchedroutes

// The class itself first, then every stitched kernel of the current code
// path that computes T's digest.
template <class T>
std::vector<Route> routesOf()
{
    return stitchedroutes::routesOf<T>(std::make_index_sequence<std::size(StitchedSets)>{});
}

// The same for a class reference of one of the five digest classes; other
// classes have their own class alone.
inline std::vector<Route> routesOf(const TDG_hashclass &cls)
{
    if (cls == hashClassOf<TDG_md5>())
        return routesOf<TDG_md5>();
    if (cls == hashClassOf<TDG_sha1>())
        return routesOf<TDG_sha1>();
    if (cls == hashClassOf<TDG_sha256>())
        return routesOf<TDG_sha256>();
    if (cls == hashClassOf<TDG_tiger>())
        return routesOf<TDG_tiger>();
    if (cls == hashClassOf<TDG_haval>())
        return routesOf<TDG_haval>();
    return {{"alone", cls}};
}
