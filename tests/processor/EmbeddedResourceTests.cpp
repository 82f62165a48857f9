#include "processor/EmbeddedResources.h"

#include <BinaryData.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace
{
std::string readResourceFile (const std::string& name)
{
    std::ifstream in (std::string (VELTRO_SOURCE_DIR) + "/resources/" + name, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

// The lookup's hash: h = h * 31 + byte, bytes read as signed 8-bit values, 32-bit wrap.
uint32_t resourceHash (const std::string& text)
{
    uint32_t h = 0;
    for (char c : text)
        h = h * 31u + static_cast<uint32_t> (static_cast<int32_t> (static_cast<signed char> (c)));
    return h;
}
} // namespace

TEST (EmbeddedResource, ModelGivesFileBytesFollowedByZero)
{
    const auto expected = readResourceFile ("mapping8.json");
    ASSERT_FALSE (expected.empty());

    int size = -1;
    const char* data = findEmbeddedResource ("mapping8_json", size);

    ASSERT_NE (data, nullptr);
    EXPECT_EQ (size, static_cast<int> (expected.size()));
    EXPECT_EQ (std::string (data, static_cast<size_t> (size)), expected);
    EXPECT_EQ (data[size], 0);
}

TEST (EmbeddedResource, EveryResourceIsFoundByItsIdentifierWithItsFileContent)
{
    ASSERT_GE (BinaryData::namedResourceListSize, 21);

    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const std::string identifier = BinaryData::namedResourceList[i];
        const std::string fileName = BinaryData::originalFilenames[i];
        auto expectedIdentifier = fileName;
        expectedIdentifier[expectedIdentifier.rfind ('.')] = '_';
        EXPECT_EQ (identifier, expectedIdentifier);

        int size = 0;
        const char* data = findEmbeddedResource (identifier.c_str(), size);
        ASSERT_NE (data, nullptr) << identifier;
        EXPECT_EQ (std::string (data, static_cast<size_t> (size)), readResourceFile (fileName)) << identifier;
    }
}

TEST (EmbeddedResource, IdentifiersHaveDistinctHashes)
{
    std::set<uint32_t> hashes;
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
        hashes.insert (resourceHash (BinaryData::namedResourceList[i]));

    EXPECT_EQ (static_cast<int> (hashes.size()), BinaryData::namedResourceListSize);
}

TEST (EmbeddedResource, TextsThatNameNoResourceGiveNullAndZero)
{
    // "nB" hashes as "ma" (110 * 31 + 66 = 109 * 31 + 97), so the second text collides with
    // a real identifier and must still not be found.
    ASSERT_EQ (resourceHash ("nBpping8_json"), resourceHash ("mapping8_json"));

    for (const char* text :
         { "mapping8.json", "mapping21_json", "mapping0_json", "", "nBpping8_json", "MAPPING8_JSON" })
    {
        int size = 99;
        EXPECT_EQ (findEmbeddedResource (text, size), nullptr) << text;
        EXPECT_EQ (size, 0) << text;
    }

    int size = 99;
    EXPECT_EQ (findEmbeddedResource (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);
}

// JUCE's binary-data generator looks resources up by the same hash, its bytes read as signed
// values: "mapping8_jw\xF3n" differs from "mapping8_json" by +4 x 31^2 at 'w' and -124 x 31
// at the byte 0xF3 (signed -13, 'o' being 111), so only a signed reading makes the two
// collide. The generator's lookup returns the colliding resource; ours checks the identifier.
TEST (EmbeddedResource, TheGeneratorHashesSignedBytesAndOurLookupConfirmsTheName)
{
    const char* collision = "mapping8_jw\xF3n";
    ASSERT_EQ (resourceHash (collision), resourceHash ("mapping8_json"));

    int generatorSize = 0, size = 0;
    EXPECT_EQ (BinaryData::getNamedResource (collision, generatorSize), BinaryData::mapping8_json);
    EXPECT_EQ (generatorSize, BinaryData::mapping8_jsonSize);
    EXPECT_EQ (findEmbeddedResource (collision, size), nullptr);
    EXPECT_EQ (size, 0);
}

TEST (EmbeddedResource, ModelCopiesAreByteEqual)
{
    for (int n = 13; n <= 16; ++n)
    {
        int sizeA = 0, sizeB = 0;
        const char* a = findEmbeddedResource (("mapping" + std::to_string (n) + "_json").c_str(), sizeA);
        const char* b = findEmbeddedResource (("mapping" + std::to_string (n + 4) + "_json").c_str(), sizeB);
        ASSERT_NE (a, nullptr);
        ASSERT_NE (b, nullptr);
        EXPECT_EQ (std::string (a, static_cast<size_t> (sizeA)), std::string (b, static_cast<size_t> (sizeB)));
    }
}
