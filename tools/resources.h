// resources.h - the resources of a PE image, as jvmstub-stamp writes them into a
// built launcher: the resource tree read into a list, its icon group and its
// version strings changed there, and the whole resource section written anew,
// the sections after it moved when it grows or shrinks. Pure functions over
// byte buffers; each returns an empty text, or why it cannot do what it is asked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A resource's type or name: a number, or a name of UTF-16 units.
struct ResourceId {
    std::uint16_t number = 0;
    std::u16string name;  // the number counts only when this is empty
};

struct Resource {
    ResourceId type;
    ResourceId name;
    std::uint16_t language = 0;
    std::uint32_t codePage = 0;
    std::vector<unsigned char> data;
};

// The resources of a PE image, in the order of its tree.
std::string ReadResources(const std::vector<unsigned char>& image, std::vector<Resource>* resources);

// The image with `resources` as its resource section: the section is written
// anew at its place, and what follows it in the file and in memory (base
// relocations alone) moves with its size; the data directories, the image size
// and the section headers are made to agree.
std::string WriteResources(std::vector<unsigned char>* image, const std::vector<Resource>& resources);

// The images of an .ico file as the first icon group (RT_GROUP_ICON and its
// RT_ICON entries), in place of the one there was.
std::string SetIcon(std::vector<Resource>* resources, const std::vector<unsigned char>& ico);

// The number of images in the first icon group; 0 without one.
std::size_t IconCount(const std::vector<Resource>& resources);

// Sets the version strings NAME=VALUE (UTF-8); an empty VALUE removes one (an
// empty FileVersion leaves the fixed part's numbers as they are).
// FileVersion, 1 to 4 numbers up to 65535, also gives the numbers of both
// versions in the fixed part. A program without version information gets it.
std::string SetVersionStrings(std::vector<Resource>* resources, const std::vector<std::string>& assignments);

// The version strings of the first string table, as UTF-8 NAME and VALUE.
std::vector<std::pair<std::string, std::string>> VersionStrings(const std::vector<Resource>& resources);
