// Decoding and unpacking of the built-in wave-shape archive.
#include "resources/WaveShapeArchive.h"

#include <condition_variable>
#include <mutex>

namespace sorbel::resources
{
juce::MemoryBlock decodeWaveShapeArchive()
{
    return decodeBase64Chunks (waveShapeArchiveChunks());
}

bool isWaveShapeEntryName (const juce::String& name)
{
    if (! name.startsWith ("DP_") || ! name.endsWith (".xml"))
        return false;
    const auto middle = name.substring (3, name.length() - 4);
    const int split = middle.indexOfChar ('_');
    if (split <= 0 || split >= middle.length() - 1 || middle.length() > 24)
        return false;
    return middle.substring (0, split).containsOnly ("0123456789")
           && middle.substring (split + 1).containsOnly ("0123456789");
}

int unpackWaveShapes (const juce::MemoryBlock& zip, const juce::File& folder)
{
    if (zip.isEmpty() || ! folder.createDirectory())
        return 0;
    juce::MemoryInputStream source (zip, false);
    juce::ZipFile archive (source);
    int written = 0;
    for (int i = 0; i < archive.getNumEntries(); ++i)
    {
        const auto* entry = archive.getEntry (i);
        if (entry == nullptr || ! isWaveShapeEntryName (entry->filename)
            || entry->uncompressedSize > kLargestWaveShapeEntry)
            continue;
        std::unique_ptr<juce::InputStream> in (archive.createStreamForEntry (i));
        if (in == nullptr)
            continue;
        juce::MemoryBlock content;
        // Read no more than the entry claims, and no more than the limit whatever it claims.
        if (in->readIntoMemoryBlock (content, kLargestWaveShapeEntry + 1) > (size_t) kLargestWaveShapeEntry)
            continue;
        const auto file = folder.getChildFile (entry->filename);
        if (file.getParentDirectory() != folder)
            continue;
        file.deleteFile();
        if (file.replaceWithData (content.getData(), content.getSize()))
            ++written;
    }
    return written;
}

namespace
{
// The installs of this process: how many run, and the latest one with the folder it makes.
struct Installs
{
    std::mutex lock;
    std::condition_variable finished;
    int running = 0;
    std::weak_ptr<WaveShapeInstall> latest;
    juce::File latest_folder;
};

Installs& installs()
{
    static Installs shared;
    return shared;
}

constexpr const char* kPartSuffix = ".installing-";

// Folders left by an install that was cut short (the host killed): an hour old is long dead.
void remove_stale_parts (const juce::File& folder)
{
    const auto now = juce::Time::getCurrentTime();
    for (const auto& part : folder.getParentDirectory().findChildFiles (juce::File::findDirectories, false,
                                                                         folder.getFileName() + kPartSuffix + "*"))
        if (now - part.getLastModificationTime() > juce::RelativeTime::hours (1.0))
            part.deleteRecursively();
}

void install (const juce::File& folder)
{
    if (folder.exists())
        return;
    remove_stale_parts (folder);
    const auto part = folder.getSiblingFile (folder.getFileName() + kPartSuffix
                                             + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    // Nothing written leaves no folder, so the next start tries again; a folder another install
    // put in place first stays, and this one's copy goes.
    if (unpackWaveShapes (decodeWaveShapeArchive(), part) == 0 || ! part.moveFileTo (folder))
        part.deleteRecursively();
}
}

// Counted in by startWaveShapeInstall, under the lock, before it is made.
WaveShapeInstall::WaveShapeInstall (const juce::File& folder)
{
    thread = std::thread ([folder] {
        install (folder);
        const std::lock_guard<std::mutex> hold (installs().lock);
        --installs().running;
        installs().finished.notify_all();
    });
}

WaveShapeInstall::~WaveShapeInstall()
{
    thread.join();
}

std::shared_ptr<WaveShapeInstall> startWaveShapeInstall (const juce::File& folder)
{
    auto& all = installs();
    const std::lock_guard<std::mutex> hold (all.lock);
    if (auto running = all.latest.lock(); running != nullptr && all.latest_folder == folder)
        return running;
    if (folder.exists())
        return nullptr;
    ++all.running;
    std::shared_ptr<WaveShapeInstall> made (new WaveShapeInstall (folder));
    all.latest = made;
    all.latest_folder = folder;
    return made;
}

void awaitWaveShapeInstalls()
{
    auto& all = installs();
    std::unique_lock<std::mutex> hold (all.lock);
    all.finished.wait (hold, [&all] { return all.running == 0; });
}
}
