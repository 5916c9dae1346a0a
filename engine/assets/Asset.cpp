#include "engine/assets/Asset.h"

#include <stb_image.h>

#include <cstring>

#include "engine/assets/AssetName.h"
#include "engine/ui/text/FontFace.h"

namespace engine {

namespace {

std::string ObjectName(std::string_view assetPath) {
    std::string_view last = LastComponent(assetPath);
    size_t dot = last.find('.');
    return std::string(dot == std::string_view::npos || dot == 0 ? last : last.substr(0, dot));
}

}  // namespace

Asset::Asset(AssetType type, std::string assetPath, std::string bundleName)
    : Object(ObjectName(assetPath)),
      type_(type),
      assetPath_(std::move(assetPath)),
      bundleName_(std::move(bundleName)) {}

void Asset::DestroyNow() {
    MarkDestroyed();
    ReleaseContents();
}

TextAsset::TextAsset(std::string assetPath, std::string bundleName, std::vector<std::uint8_t> bytes)
    : Asset(kType, std::move(assetPath), std::move(bundleName)), bytes_(std::move(bytes)) {}

void TextAsset::ReleaseContents() {
    std::vector<std::uint8_t>().swap(bytes_);
}

Texture::Texture(std::string assetPath, std::string bundleName, int width, int height,
                 std::vector<std::uint8_t> rgba)
    : Asset(kType, std::move(assetPath), std::move(bundleName)),
      width_(width),
      height_(height),
      pixels_(std::move(rgba)) {}

std::shared_ptr<Texture> Texture::Decode(std::span<const std::uint8_t> bytes, std::string assetPath,
                                         std::string bundleName, std::string& error) {
    if (bytes.empty() || bytes.size() > static_cast<size_t>(INT32_MAX)) {
        error = "the image is empty or too large";
        return nullptr;
    }
    int w = 0, h = 0, channels = 0;
    // The header is read first: a few bytes may declare any size, and the decoder
    // allocates what they declare before it finds the data missing.
    if (stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels) ==
        0) {
        error = std::string("the image cannot be decoded (") + stbi_failure_reason() + ")";
        return nullptr;
    }
    if (w > kMaxSide || h > kMaxSide ||
        static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > kMaxPixels) {
        error = "the image declares " + std::to_string(w) + " x " + std::to_string(h) +
                " pixels, more than a texture may have (" + std::to_string(kMaxSide) +
                " per side, " + std::to_string(kMaxPixels) + " in all)";
        return nullptr;
    }
    stbi_uc* data =
        stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4);
    if (data == nullptr) {
        error = std::string("the image cannot be decoded (") + stbi_failure_reason() + ")";
        return nullptr;
    }
    std::vector<std::uint8_t> rgba(data, data + static_cast<size_t>(w) * h * 4);
    stbi_image_free(data);
    return std::make_shared<Texture>(std::move(assetPath), std::move(bundleName), w, h,
                                     std::move(rgba));
}

void Texture::ReleaseContents() {
    std::vector<std::uint8_t>().swap(pixels_);
    width_ = height_ = 0;
}

Sprite::Sprite(std::string assetPath, std::string bundleName, std::shared_ptr<Texture> texture,
               SpriteRect rect, float pivotX, float pivotY, SpriteBorder border)
    : Asset(kType, std::move(assetPath), std::move(bundleName)),
      texture_(std::move(texture)),
      rect_(rect),
      pivotX_(pivotX),
      pivotY_(pivotY),
      border_(border) {}

void Sprite::ReleaseContents() {
    texture_.reset();
}

AudioClip::AudioClip(std::string assetPath, std::string bundleName, Format format,
                     std::vector<std::uint8_t> samples)
    : Asset(kType, std::move(assetPath), std::move(bundleName)),
      format_(format),
      samples_(std::move(samples)) {}

std::uint64_t AudioClip::frames() const {
    const std::uint64_t frameBytes =
        static_cast<std::uint64_t>(format_.channels) * (format_.bitsPerSample / 8);
    return frameBytes == 0 ? 0 : samples_.size() / frameBytes;
}

double AudioClip::length() const {
    return format_.sampleRate == 0 ? 0.0 : static_cast<double>(frames()) / format_.sampleRate;
}

void AudioClip::ReleaseContents() {
    std::vector<std::uint8_t>().swap(samples_);
}

namespace {

std::uint32_t U32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t U16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

std::shared_ptr<AudioClip> AudioClip::Decode(std::span<const std::uint8_t> bytes,
                                             std::string assetPath, std::string bundleName,
                                             std::string& error) {
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        error = "not a WAV file";
        return nullptr;
    }
    Format format;
    bool haveFormat = false;
    std::span<const std::uint8_t> data;
    bool haveData = false;
    size_t pos = 12;
    while (pos + 8 <= bytes.size()) {
        const std::uint8_t* chunk = bytes.data() + pos;
        const std::uint64_t size = U32(chunk + 4);
        const size_t body = pos + 8;
        if (size > bytes.size() - body) {
            error = "a WAV chunk runs past the end of the file";
            return nullptr;
        }
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16) {
                error = "the WAV format chunk is too short";
                return nullptr;
            }
            const std::uint8_t* f = bytes.data() + body;
            std::uint16_t tag = U16(f);
            if (tag == 0xFFFE && size >= 26) {
                tag = U16(f + 24);  // the sub-format of an extensible header
            }
            format.channels = U16(f + 2);
            format.sampleRate = static_cast<int>(U32(f + 4));
            format.bitsPerSample = U16(f + 14);
            format.isFloat = tag == 3;
            if ((tag != 1 && tag != 3) || format.channels == 0 || format.sampleRate <= 0 ||
                (format.bitsPerSample != 8 && format.bitsPerSample != 16 &&
                 format.bitsPerSample != 24 && format.bitsPerSample != 32) ||
                (format.isFloat && format.bitsPerSample != 32)) {
                error = "the WAV file is not 8/16/24/32-bit PCM or 32-bit float";
                return nullptr;
            }
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            data = bytes.subspan(body, static_cast<size_t>(size));
            haveData = true;
        }
        pos = body + static_cast<size_t>(size) + (size & 1);
    }
    if (!haveFormat || !haveData) {
        error = "the WAV file lacks its format or data chunk";
        return nullptr;
    }
    return std::make_shared<AudioClip>(std::move(assetPath), std::move(bundleName), format,
                                       std::vector<std::uint8_t>(data.begin(), data.end()));
}

Font::Font(std::string assetPath, std::string bundleName, Bytes bytes, std::string familyName,
           long glyphCount)
    : Asset(kType, std::move(assetPath), std::move(bundleName)),
      bytes_(std::move(bytes)),
      familyName_(std::move(familyName)),
      glyphCount_(glyphCount) {}

std::shared_ptr<Font> Font::Decode(std::vector<std::uint8_t> bytes, std::string assetPath,
                                   std::string bundleName, std::string& error) {
    auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    auto face = text::FontFace::FromBytes(shared, 0, assetPath, error);
    if (face == nullptr) {
        return nullptr;
    }
    return std::make_shared<Font>(std::move(assetPath), std::move(bundleName), std::move(shared),
                                  face->familyName(), face->glyphCount());
}

const std::vector<std::uint8_t>& Font::bytes() const {
    static const std::vector<std::uint8_t> none;
    return bytes_ != nullptr ? *bytes_ : none;
}

void Font::ReleaseContents() {
    bytes_.reset();
}

}  // namespace engine
