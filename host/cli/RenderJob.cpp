// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/cli/RenderJob.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <sndfile.h>
#include <unistd.h>

#include "host/audio/FloatSpool.h"
#include "host/audio/InputFile.h"
#include "host/audio/LoudnessMeter.h"
#include "host/audio/OutputFile.h"
#include "host/audio/PeakChunk.h"
#include "host/audio/SampleWriter.h"
#include "host/audio/SoundFormat.h"
#include "host/cabinet/CabinetFactory.h"
#include "host/cabinet/CabinetKind.h"
#include "host/audio/TakeMetadata.h"
#include "host/cli/Console.h"
#include "host/cli/ModuleDetails.h"
#include "host/cli/ProgressBar.h"
#include "host/vsthost/BlockRunner.h"
#include "host/vsthost/HostCallback.h"
#include "host/vsthost/ModuleLoader.h"
#include "host/vsthost/ModuleParameters.h"
#include "host/vsthost/PluginDelay.h"
#include "host/vsthost/PluginLock.h"
#include "vst/Opcodes.h"

namespace {

// The number of frames aimed at per read. RenderSession::process fits it to whole plug-in blocks,
// so the real chunk can be smaller, or larger when a single block exceeds it.
constexpr std::size_t kFramesPerRead = 8192;

// Turns a linear peak into text, 0.5 into \"-6.02 dBFS\". The negated test also catches NaN, so
// neither zero nor NaN reaches log10.
std::string decibelText(double peak)
{
    if (!(peak > 0.0))
        return "-inf dBFS";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f dBFS", 20.0 * std::log10(peak));
    return text;
}

}  // namespace

// One run of a RenderJob, in three steps: open (the output's format, the plug-in loaded and set
// up, OUT created, the delay chosen), process (the signal, then the delay's and the tail's
// silence, through the plug-in into OUT or the --normalize spool) and finish (the second pass of
// --normalize, OUT completed and named, the summary). A step returns 0 or the exit code.
class RenderSession {
public:
    // The initialisers build on each other in the order the members are declared: options_ comes
    // from job_, channels_ from options_, and shown_ from toStandardOutput_. Reordering the
    // members could make one read another before it is set. Without an input file the rate is the
    // job's own.
    explicit RenderSession(RenderJob& job)
        : job_(job),
          options_(job.options),
          channels_(options_.mono ? 1 : 2),
          rate_(job.input != nullptr ? job.input->sampleRate() : job.sampleRate),
          toStandardOutput_(job.outputPath == "-"),
          shown_(toStandardOutput_ ? std::string("standard output") : "'" + job.outputPath + "'"),
          closer_(loader_)
    {
    }
    // Closes the sound file when a step returned early. completeOutput sets out_ to null after its
    // own sf_close, so the handle is not closed twice.
    ~RenderSession()
    {
        if (out_ != nullptr)
            sf_close(out_);
    }
    // The session owns a raw SNDFILE handle, and a copy would close it a second time.
    RenderSession(const RenderSession&) = delete;
    RenderSession& operator=(const RenderSession&) = delete;

    int open();
    int process();
    int finish();

private:
    int chooseChannel();
    int chooseFormat();
    int loadPlugin();
    int createOutput();
    void carryTakeMetadata();
    int checkPart();
    void applyQuality();
    void clipToPart(std::size_t& first, std::size_t& count);
    bool partEnded() const;
    void startPlugin();
    void warnOfLongLatency() const;
    std::size_t readSignal(std::vector<float>& signal);
    bool keep(const float* left, const float* right, std::size_t first, std::size_t count);
    void normalizePass();
    void startMetering();
    std::string loudnessText() const;
    void recordOutcome(double elapsed) const;
    double loudnessGain(float renderedPeak);
    double pcmCeiling() const;
    int completeOutput();
    void summarise() const;

    RenderJob& job_;
    const CommandOptions& options_;
    const int channels_;
    const double rate_;
    const bool toStandardOutput_;
    const std::string shown_;  // how messages name the output: 'OUT', or standard output
    std::string error_;

    SoundFormat format_;
    ModuleLoader loader_;
    // Declared after loader_, which it refers to, and therefore destroyed before it.
    LockedClose closer_;
    ModuleParameters parameters_;
    std::vector<ResolvedParameter> settings_;
    OutputFile output_;
    // Standard output unless createOutput replaces it with the descriptor of the output file.
    int descriptor_ = STDOUT_FILENO;
    SNDFILE* out_ = nullptr;
    std::unique_ptr<SampleWriter> writer_;
    // Exists only with --normalize or --loudness. Its presence is what sends keep's frames to the
    // temporary file instead of the writer.
    std::unique_ptr<FloatSpool> spool_;
    std::unique_ptr<LoudnessMeter> meter_;  // what OUT holds, for the summary
    // Sized once in process to a chunk times the channel count, then reused by normalizePass and
    // loudnessGain as their read buffer. The size must stay a multiple of channels_, because those
    // passes divide what they read into whole frames.
    std::vector<float> interleaved_;

    long long delay_ = 0;
    std::chrono::steady_clock::time_point started_;
    long long processed_ = 0;  // frames through the plug-in
    long long written_ = 0;    // frames into OUT
    std::size_t position_ = 0;  // in job_.samples
    // Set together with error_ when reading or writing fails. process still returns 0 then, and
    // completeOutput turns the flag into the exit code after dropping the output.
    bool failed_ = false;
    // --start and --duration: the part of OUT's frames that is written.
    long long partStart_ = 0;
    long long partFrames_ = -1;  // -1: to the end
    long long offered_ = 0;      // OUT's frames offered to keep so far
};

// The order keeps failures cheap: the channel, the format and the cabinet are checked before the
// module is loaded, and OUT is created only once the plug-in has proved usable and its settings
// have resolved. chooseFormat also fixes the part to write, which createOutput needs for the take
// metadata.
int RenderSession::open()
{
    if (int failed = chooseChannel())
        return failed;
    if (int failed = chooseFormat())
        return failed;
    if (int failed = job_.prepareCabinet())
        return failed;
    if (int failed = loadPlugin())
        return failed;
    if (int failed = createOutput())
        return failed;
    startPlugin();
    return 0;
}

// --channel: the input's channel that feeds the plug-in, or their average.
int RenderSession::chooseChannel()
{
    if (job_.input != nullptr && !job_.input->selectChannel(options_.channel, error_))
        return job_.fail(error_);
    return 0;
}

int RenderSession::chooseFormat()
{
    const std::string& path = job_.outputPath;
    const std::string& extension = job_.outputExtension;
    // The name \"-\" has no extension to choose a format by.
    if (toStandardOutput_ && extension.empty())
        return job_.usage("standard output needs the format named: --format au or --format raw");
    bool chosen =
        extension.empty()
            ? SoundFormat::choose(path, options_.bits, static_cast<int>(rate_), channels_, format_, error_)
            : SoundFormat::chooseForExtension(extension, options_.bits, static_cast<int>(rate_), channels_, format_,
                                              error_);
    if (!chosen)
        return job_.usage(error_);
    // Cuts the description at its first comma to leave the format's name. Without a comma, find
    // returns npos and substr keeps the whole text.
    if (toStandardOutput_ && !format_.streamable)
        return job_.usage(format_.description.substr(0, format_.description.find(',')) +
                          " cannot be written to a pipe: standard output takes --format au or --format raw");
    const InputFile* input = job_.input;
    // Compared before createOutput, so the input is still untouched when this refuses.
    if (input != nullptr && !input->isStandardInput() && !toStandardOutput_ && OutputFile::sameFile(input->path(), path))
        return job_.fail("output '" + path + "' is the input file '" + input->path() +
                         "'; drovask never writes over its input");
    return checkPart();
}

int RenderSession::loadPlugin()
{
    bool loaded = false;
    {
        // The load takes the same mutex as opening the plug-in and setting its parameters in
        // startPlugin. The inner block releases it before the checks below.
        std::lock_guard<std::mutex> lock(pluginLock());
        loaded = loader_.load(job_.modulePath, hostCallback);
    }
    if (!loaded)
        return job_.fail(loader_.error());
    AEffect* effect = loader_.effect();
    // Both the function pointer and the flag are required: a plug-in that has one without the
    // other is refused.
    if (effect->processReplacing == nullptr || (effect->flags & effFlagsCanReplacing) == 0)
        return job_.fail("the plug-in in '" + job_.modulePath + "' offers no 32-bit processReplacing");
    if (effect->numOutputs < 1)
        return job_.fail("the plug-in in '" + job_.modulePath + "' has no audio outputs");
    if (effect->numOutputs < 2 && !options_.mono)
        sayNote("the plug-in has one output; both channels carry it");
    // The settings can be resolved to indices only once the module's own parameter list is known.
    // They are kept in settings_ and applied in startPlugin.
    parameters_ = ModuleParameters::read(loader_);
    if (!options_.settings.resolve(parameters_, settings_, error_))
        return job_.usage(error_);
    return 0;
}

int RenderSession::createOutput()
{
    if (!toStandardOutput_) {
        OutputFile::Policy policy;
        policy.noClobber = options_.noClobber;
        policy.force = options_.force;
        if (!output_.create(job_.outputPath, policy, error_))
            return job_.fail(error_);
        descriptor_ = output_.fd();
    }
    SF_INFO outInfo{};
    outInfo.samplerate = static_cast<int>(rate_);
    outInfo.channels = channels_;
    outInfo.format = format_.format;
    // SF_FALSE tells libsndfile to leave the descriptor open in sf_close; completeOutput still
    // needs it afterwards to clear the peak timestamp.
    out_ = sf_open_fd(descriptor_, SFM_WRITE, &outInfo, SF_FALSE);
    // No handle exists after a failed open, so the message comes from libsndfile's global error,
    // asked for with nullptr.
    if (out_ == nullptr)
        return job_.fail("cannot write " + format_.description + " to " + shown_ + ": " + sf_strerror(nullptr));
    // No PEAK chunk: libsndfile stamps it with the time, and the same render must give the same bytes.
    sf_command(out_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    // With clipping on, libsndfile holds samples beyond full scale at the largest integer code;
    // otherwise they could wrap round to the opposite sign.
    sf_command(out_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    if (!format_.note.empty())
        sayNote(format_.note);
    // Encoder settings and metadata go in before the first audio frame, since libsndfile takes the
    // compression level and the bext chunk only ahead of the audio.
    applyQuality();
    carryTakeMetadata();
    // The right gain is known only after the whole render has been heard, so the frames wait in a
    // temporary file until normalizePass.
    if (options_.normalize || options_.loudness) {
        spool_ = std::make_unique<FloatSpool>();
        if (!spool_->ok())
            return job_.fail("cannot create a temporary file for --normalize: " + std::string(std::strerror(errno)));
    }
    // Decibels to a linear factor: 6 dB gives about 1.995, 0 dB gives 1. With a spool this writer
    // gets 1.0 and is replaced in normalizePass before anything is written, so --gain has no part
    // in a normalised level.
    double gain = std::pow(10.0, options_.gainDb / 20.0);
    writer_ = std::make_unique<SampleWriter>(out_, format_, channels_, spool_ ? 1.0 : gain, options_.dither);
    startMetering();
    return 0;
}

// The input's bext chunk and cue points into OUT, as far as its format holds them.
void RenderSession::carryTakeMetadata()
{
    if (job_.input == nullptr)
        return;
    TakeMetadata take = job_.input->takeMetadata();
    if (take.empty())
        return;
    // Fits the metadata to the part being written, so checkPart must have set both values; a
    // length of -1 means to the end.
    take.keepSpan(partStart_, partFrames_);
    std::vector<std::string> dropped = take.write(out_, format_.format);
    std::string lost;
    for (const std::string& what : dropped)
        lost += (lost.empty() ? "" : " and ") + what;
    if (!lost.empty())
        sayNote("the input's take metadata was dropped: " + format_.description.substr(0, format_.description.find(',')) +
                " output cannot carry " + lost + " (WAV and RF64 carry bext, WAV and AIFF cue points)");
}

// Opens the plug-in at the render's rate and block size, applies the settings, and only then
// settles the delay, since choosePluginDelay takes the opened effect together with those settings.
void RenderSession::startPlugin()
{
    AEffect* effect = loader_.effect();
    {
        std::lock_guard<std::mutex> lock(pluginLock());
        loader_.open(static_cast<float>(rate_), options_.blockSize);
        for (const ResolvedParameter& setting : settings_)
            effect->setParameter(effect, setting.index, setting.value);
    }
    if (verbosity() == Verbosity::kVerbose) {
        sayModuleDetails(loader_, job_.modulePath, parameters_);
        sayDetail("input " + (job_.input != nullptr ? "'" + job_.input->path() + "'" : std::string("the demo phrase")) +
                  ": " + std::to_string(static_cast<int>(rate_)) + " Hz; output " + shown_ + ": " + format_.description);
    }
    // A negative latency means that none was given. Zero is a valid answer and turns the choice by
    // choosePluginDelay off.
    PluginDelay delay{options_.latency, "given by --latency"};
    if (options_.latency < 0)
        delay = choosePluginDelay(effect, job_.modulePath, rate_, options_.blockSize, settings_);
    delay_ = delay.frames;
    warnOfLongLatency();
    if (options_.align)
        sayNote("aligning " + shown_ + " with its input: a delay of " + std::to_string(delay_) + " frames (" + delay.how +
                ")");
    else
        sayDetail("delay " + std::to_string(delay_) + " frames (" + delay.how + "); OUT runs on for it");
}

// --latency N with --align drops N frames from the start: with N at or beyond the signal's length,
// what is left is (nearly) the silence after it.
void RenderSession::warnOfLongLatency() const
{
    if (!options_.align || options_.latency < 0)
        return;
    // Without a positive length there is nothing to compare. Otherwise a delay equal to the length
    // already warns: 24000 frames of latency on a 24000-frame input do, 23999 do not.
    long long signalFrames = job_.input != nullptr ? job_.input->frames() : static_cast<long long>(job_.samples.size());
    if (signalFrames <= 0 || delay_ < signalFrames)
        return;
    sayWarning("--latency " + std::to_string(delay_) + " with --align drops more frames than the input holds (" +
               std::to_string(signalFrames) + "): " + shown_ + " holds little or nothing of the response");
}

// The next frames of the signal into signal; 0 at its end (or on a read error, in error_).
std::size_t RenderSession::readSignal(std::vector<float>& signal)
{
    if (partEnded())
        return 0;
    if (job_.input != nullptr) {
        std::size_t count = job_.input->readMono(signal.data(), signal.size());
        // A count of 0 also marks the ordinary end of the input, so a read error has to be told
        // apart by its text.
        if (!job_.input->error().empty()) {
            failed_ = true;
            error_ = job_.input->error();
            return 0;
        }
        return count;
    }
    // The last piece is cut to what remains. Once position_ reaches the end the count is 0, which
    // process takes as the end of the signal.
    std::size_t count = std::min(signal.size(), job_.samples.size() - position_);
    auto from = job_.samples.begin() + static_cast<std::ptrdiff_t>(position_);
    std::copy(from, from + static_cast<std::ptrdiff_t>(count), signal.begin());
    position_ += count;
    return count;
}

// Writes count frames of the plug-in's outputs from frame first on, into OUT or the spool.
bool RenderSession::keep(const float* left, const float* right, std::size_t first, std::size_t count)
{
    // first and count may both change here. Nothing left to write counts as success, so process
    // carries on towards the part's start.
    clipToPart(first, count);
    if (count == 0)
        return true;
    const std::size_t channels = static_cast<std::size_t>(channels_);
    // Packs from the start of the buffer whatever first is: with first = 2 in stereo, left[2] and
    // right[2] go to slots 0 and 1. In mono, right is not read.
    for (std::size_t frame = 0; frame < count; ++frame) {
        interleaved_[frame * channels] = left[first + frame];
        if (channels == 2)
            interleaved_[frame * 2 + 1] = right[first + frame];
    }
    // The spool counts single samples and the writer counts frames: 100 stereo frames are 200 to
    // the one and 100 to the other.
    bool ok = spool_ ? spool_->write(interleaved_.data(), count * channels) : writer_->write(interleaved_.data(), count);
    if (!ok) {
        failed_ = true;
        error_ = "cannot write to " + shown_ + ": " + (spool_ ? std::strerror(errno) : sf_strerror(out_));
        if (toStandardOutput_ && errno == EPIPE) {
            noteStandardOutputClosed();
            error_ = "standard output was closed by its reader after " + std::to_string(written_) + " frames";
        }
    }
    // Also counts frames that went to the spool. normalizePass does not add to it, so the
    // summary's length is right with either route. The closed-pipe message above reads it before
    // this call's frames are added.
    written_ += static_cast<long long>(count);
    return ok;
}

int RenderSession::process()
{
    const long long signalFrames =
        job_.input != nullptr ? job_.input->frames() : static_cast<long long>(job_.samples.size());
    // Started after open, so loading the plug-in does not weigh on the reported speed.
    started_ = std::chrono::steady_clock::now();
    // The delay's share of silence pushes the last of the signal out of the plug-in, and the tail
    // follows it. At 48000 Hz, a delay of 256 frames and a tail of 0.5 s make 24256 frames.
    const long long afterSignal = delay_ + std::llround(options_.tailSeconds * rate_);  // silence fed after the signal
    // With --align the delay is dropped at the front and made up by the silence at the back: 48000
    // frames with a delay of 256 and no tail run as 48256 and leave 48000. Without it, OUT holds
    // all 48256.
    long long toDrop = options_.align ? delay_ : 0;
    std::size_t blockSize = static_cast<std::size_t>(options_.blockSize);
    // The largest whole number of blocks within kFramesPerRead, but at least one: blocks of 512
    // give 8192, 3000 give 6000 and 10000 give 10000. The block size divides here, so it must be
    // above zero.
    std::size_t chunk = blockSize * std::max<std::size_t>(1, kFramesPerRead / blockSize);
    std::vector<float> signal(chunk);
    std::vector<float> left(chunk);
    std::vector<float> right(chunk);
    interleaved_.resize(chunk * static_cast<std::size_t>(channels_));
    BlockRunner runner(loader_.effect(), options_.blockSize);
    ProgressBar progress(job_.showProgress && signalFrames > 0, signalFrames + afterSignal, rate_, job_.batchProgress);

    long long silenceLeft = afterSignal;
    bool signalEnded = false;
    while (!failed_) {
        std::size_t count = 0;
        if (!signalEnded) {
            count = readSignal(signal);
            if (failed_)
                break;
            // Only an empty read ends the signal, not a short one. With a chunk of 8192, a signal
            // of 10000 frames comes as 8192, 1808 and 0, and the silence starts in the same turn
            // as that 0.
            signalEnded = count == 0;
        }
        if (signalEnded) {
            if (silenceLeft == 0)
                break;
            count = static_cast<std::size_t>(std::min<long long>(silenceLeft, static_cast<long long>(chunk)));
            // The buffer still holds the signal's last samples, so as many frames as will be used
            // are cleared each time.
            std::fill(signal.begin(), signal.begin() + static_cast<std::ptrdiff_t>(count), 0.0f);
            silenceLeft -= static_cast<long long>(count);
        }
        // A mono render can do without the right channel unless a cabinet follows, because the
        // cabinet works on both buffers in place.
        runner.process(signal.data(), left.data(), options_.mono && !job_.cabinet_ ? nullptr : right.data(), count);
        if (job_.cabinet_) {
            float* outputs[2] = {left.data(), right.data()};
            job_.cabinet_->process(outputs, static_cast<int>(count));
        }
        processed_ += static_cast<long long>(count);
        // A delay longer than a chunk is dropped over several turns: 10000 frames with a chunk of
        // 8192 go as 8192 and then 1808. keep is called even when nothing remains of a turn.
        std::size_t first = static_cast<std::size_t>(std::min<long long>(toDrop, static_cast<long long>(count)));
        toDrop -= static_cast<long long>(first);
        if (!keep(left.data(), right.data(), first, count - first))
            break;
        progress.update(processed_);
    }
    progress.finish();
    // The plug-in's work is over here; the second pass of --normalize reads only the spool.
    closer_.close();
    return 0;
}

// --normalize: the spooled floats read once for their peak, then written at the gain that
// brings the peak to the level asked for.
void RenderSession::normalizePass()
{
    if (!spool_->rewind()) {
        failed_ = true;
        error_ = "cannot read back the temporary file of " + std::string(options_.loudness ? "--loudness" : "--normalize");
    }
    float renderedPeak = 0.0f;
    // Infinities and NaN are left out of the peak. A single infinite sample would otherwise bring
    // the gain down to zero.
    for (std::size_t got; !failed_ && (got = spool_->read(interleaved_.data(), interleaved_.size())) > 0;)
        for (std::size_t i = 0; i < got; ++i)
            if (std::isfinite(interleaved_[i]))
                renderedPeak = std::fmax(renderedPeak, std::fabs(interleaved_[i]));
    // Stays at 1 for a silent render, which also avoids dividing by a peak of zero. For a peak of
    // 0.5 and a target of -1 dB (0.891) the gain becomes about 1.78, if the PCM ceiling is not
    // lower.
    double normalizeGain = 1.0;
    if (options_.loudness)
        normalizeGain = loudnessGain(renderedPeak);
    else if (renderedPeak > 0.0f)
        normalizeGain = std::min(std::pow(10.0, options_.normalizeDb / 20.0), pcmCeiling()) /
                        static_cast<double>(renderedPeak);
    else
        sayNote("the render is silent: nothing to normalise");
    // The new writer replaces the old one before startMetering replaces the meter, so no writer is
    // left pointing at a destroyed meter. Its peak and clipping counts cover the scaled samples.
    writer_ = std::make_unique<SampleWriter>(out_, format_, channels_, normalizeGain, options_.dither);
    startMetering();
    // The peak search has left the spool at its end, so it is rewound for the pass that writes.
    if (!failed_ && !spool_->rewind()) {
        failed_ = true;
        error_ = "cannot read back the temporary file of " + std::string(options_.loudness ? "--loudness" : "--normalize");
    }
    for (std::size_t got; !failed_ && (got = spool_->read(interleaved_.data(), interleaved_.size())) > 0;) {
        if (!writer_->write(interleaved_.data(), got / static_cast<std::size_t>(channels_))) {
            failed_ = true;
            error_ = "cannot write to " + shown_ + ": " + sf_strerror(out_);
        }
    }
}

// --start and --duration at the input's rate, and --quality against the format.
int RenderSession::checkPart()
{
    // Without --start the part begins at frame 0, and without --duration its length is -1, which
    // clipToPart and partEnded read as open-ended.
    partStart_ = options_.start.given ? options_.start.framesAt(rate_) : 0;
    partFrames_ = options_.duration.given ? options_.duration.framesAt(rate_) : -1;
    int subtype = format_.format & SF_FORMAT_SUBMASK;
    bool lossy = subtype == SF_FORMAT_VORBIS || subtype == SF_FORMAT_OPUS || subtype == SF_FORMAT_MPEG_LAYER_III;
    if (options_.quality >= 0 && !lossy)
        return job_.usage("--quality is for the lossy formats (ogg, opus, mp3), not " +
                          format_.description.substr(0, format_.description.find(',')));
    return 0;
}

// --quality Q: libsndfile's compression level runs from 0 (best) to 1 (smallest), its VBR quality
// from 0 (smallest) to 1 (best); MP3 and Opus encode at a variable rate for it.
void RenderSession::applyQuality()
{
    if (options_.quality < 0)
        return;
    // One number feeds two scales that run in opposite directions: a quality of 8 becomes a VBR
    // quality of 0.8 and a compression level of 0.2.
    double quality = options_.quality / 10.0;
    double level = 1.0 - quality;
    int mode = SF_BITRATE_MODE_VARIABLE;
    if ((format_.format & SF_FORMAT_SUBMASK) != SF_FORMAT_VORBIS)
        sf_command(out_, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
    sf_command(out_, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
    sf_command(out_, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
}

// Narrows the frames [first, first + count) that keep is offered to those inside the part.
void RenderSession::clipToPart(std::size_t& first, std::size_t& count)
{
    // For a part of 5000 frames from 10000 and chunks of 8192, the first call keeps nothing. The
    // second covers 8192 to 16384, moves first on by 1808 and keeps 5000. offered_ must advance
    // for rejected frames too, as it is the position in OUT's timeline, counted after --align has
    // dropped the delay.
    long long from = offered_;
    long long to = offered_ + static_cast<long long>(count);
    offered_ = to;
    long long partEnd = partFrames_ < 0 ? to : partStart_ + partFrames_;
    long long keepFrom = std::max(from, partStart_);
    long long keepTo = std::min(to, partEnd);
    // Tells the writer how many of these frames lie before the part: 8192 and then 1808 in a part
    // that starts at 10000, and 0 from there on.
    if (!spool_)
        writer_->skip(std::min(to, partStart_) - std::min(from, partStart_));
    if (keepTo <= keepFrom) {
        count = 0;
        return;
    }
    first += static_cast<std::size_t>(keepFrom - from);
    count = static_cast<std::size_t>(keepTo - keepFrom);
}

// Whether every frame of the part has been offered: the plug-in has then seen all the signal
// those frames depend on, and the rest of the input is not read.
bool RenderSession::partEnded() const { return partFrames_ >= 0 && offered_ >= partStart_ + partFrames_; }

// "-23.0 LUFS, true peak -1.2 dBTP" for the summary line.
std::string RenderSession::loudnessText() const
{
    // No meter was made if the run is quiet and writes no JSON.
    if (!meter_)
        return "loudness not measured";
    double loudness = meter_->integratedLufs();
    double truePeak = meter_->truePeakDb();
    char text[96];
    char peak[32];
    // Silence has no finite level in decibels, so it gets fixed text instead of a formatted
    // number.
    if (std::isfinite(truePeak))
        std::snprintf(peak, sizeof peak, "%.1f dBTP", truePeak);
    else
        std::snprintf(peak, sizeof peak, "-inf dBTP");
    if (std::isfinite(loudness))
        std::snprintf(text, sizeof text, "%.1f LUFS, true peak %s", loudness, peak);
    else
        std::snprintf(text, sizeof text, "loudness undefined, true peak %s", peak);
    return text;
}

// The figures of the summary into the job's outcome (for --json).
void RenderSession::recordOutcome(double elapsed) const
{
    RenderOutcome& outcome = job_.outcome;
    outcome.done = true;
    outcome.frames = written_;
    outcome.sampleRate = rate_;
    outcome.channels = channels_;
    outcome.delay = delay_;
    // A silent render is recorded as minus infinity, while NAN in the two fields below stands for
    // figures that were not measured.
    outcome.peakDb = writer_->peak() > 0.0f ? 20.0 * std::log10(static_cast<double>(writer_->peak())) : -INFINITY;
    outcome.truePeakDb = meter_ ? meter_->truePeakDb() : NAN;
    outcome.loudnessLufs = meter_ ? meter_->integratedLufs() : NAN;
    outcome.overFullScale = writer_->framesOverFullScale();
    outcome.clipped = outcome.overFullScale > 0 && format_.pcmBits != 0;
    outcome.seconds = elapsed;
}

// A fresh meter on what the writer writes.
void RenderSession::startMetering()
{
    // The true peak costs a 4x oversampling filter: measured only where it is said.
    if (verbosity() == Verbosity::kQuiet && options_.jsonPath.empty())
        return;
    meter_ = std::make_unique<LoudnessMeter>(channels_, rate_);
    writer_->measureWith(meter_.get());
}

// --loudness: the gain that brings the spooled render to the loudness asked for, lowered where
// the true-peak ceiling (or, for PCM, the largest code) would be passed. Undefined loudness
// (silence, less than 0.4 s) gets no gain and a warning.
double RenderSession::loudnessGain(float renderedPeak)
{
    // A meter of its own, since this one hears the spool before any gain; meter_ hears what the
    // writer puts out afterwards.
    LoudnessMeter measured(channels_, rate_);
    if (!spool_->rewind()) {
        failed_ = true;
        error_ = "cannot read back the temporary file of --loudness";
        return 1.0;
    }
    const std::size_t channels = static_cast<std::size_t>(channels_);
    for (std::size_t got; (got = spool_->read(interleaved_.data(), interleaved_.size())) > 0;)
        measured.add(interleaved_.data(), got / channels);
    double loudness = measured.integratedLufs();
    if (!std::isfinite(loudness)) {
        sayWarning(shown_ + ": the loudness is undefined (silence, or less than 0.4 s): rendered without loudness gain");
        return 1.0;
    }
    // Measured at -20 LUFS with a target of -14, the gain is 6 dB. With a true peak of -3 and a
    // ceiling of -1 that would reach +3, so it is cut to 2 dB and the result is -18 LUFS.
    double gainDb = options_.loudnessLufs - loudness;
    double truePeak = measured.truePeakDb();
    double ceiling = options_.truePeakDb;
    if (truePeak + gainDb > ceiling) {
        gainDb = ceiling - truePeak;
        char text[160];
        std::snprintf(text, sizeof text, "the true-peak ceiling of %.1f dBTP binds: %.1f LUFS instead of %.1f", ceiling,
                      loudness + gainDb, options_.loudnessLufs);
        sayNote(shown_ + ": " + text);
    }
    double gain = std::pow(10.0, gainDb / 20.0);
    // The true-peak ceiling does not account for the largest PCM code or for dither, so the sample
    // peak is held below pcmCeiling as well.
    if (renderedPeak > 0.0f)
        gain = std::min(gain, pcmCeiling() / static_cast<double>(renderedPeak));
    return gain;
}

// The highest peak that PCM output holds unclipped: the largest code less the dither's reach (TPDF
// of +-1 LSB on 16-bit), as a fraction of full scale; 1 for float and lossy output.
double RenderSession::pcmCeiling() const
{
    if (format_.pcmBits == 0)
        return 1.0;
    // For 16-bit output with dither this gives 32766/32768, without dither 32767/32768. PCM of
    // another depth is reckoned at the 24-bit scale, 8388607/8388608.
    const double fullScale = format_.pcmBits == 16 ? 32768.0 : 8388608.0;
    const double ditherReach = format_.pcmBits == 16 && options_.dither ? 1.0 : 0.0;
    return (fullScale - 1.0 - ditherReach) / fullScale;
}

// Closes OUT and names it (or drops it after a failure).
int RenderSession::completeOutput()
{
    // sf_close can still write buffered data and the header, so its result decides whether the
    // file is whole. An error noted earlier is kept in preference to this one.
    int closed = sf_close(out_);
    out_ = nullptr;
    if (closed != 0 && !failed_) {
        failed_ = true;
        error_ = "cannot finish " + shown_ + ": " + sf_strerror(nullptr);
    }
    // Works on the descriptor after libsndfile has finished with it and before commit gives the
    // file its name, so a failure here still leads to discard.
    if (!failed_ && !toStandardOutput_ && !clearPeakTimestamp(descriptor_)) {
        failed_ = true;
        error_ = "cannot finish " + shown_ + ": " + std::strerror(errno);
    }
    if (failed_) {
        output_.discard();
        return job_.fail(error_ + (toStandardOutput_ ? "" : " ('" + job_.outputPath + "' left as it was)"));
    }
    if (!toStandardOutput_ && !output_.commit(error_))
        return job_.fail(error_);
    return 0;
}

// The summary line, and the warnings about clipping and samples that are not numbers.
void RenderSession::summarise() const
{
    if (job_.input != nullptr) {
        std::string truncated = job_.input->truncationWarning();
        if (!truncated.empty())
            sayWarning(truncated);
    }
    // The length comes from the frames written, while the speed below uses the frames processed.
    // With --start or --align the two differ.
    double seconds = static_cast<double>(written_) / rate_;
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    char speed[32];
    if (elapsed > 0.0)
        std::snprintf(speed, sizeof speed, "%.1fx realtime", static_cast<double>(processed_) / rate_ / elapsed);
    else
        std::snprintf(speed, sizeof speed, "instant");
    const SampleWriter& writer = *writer_;
    long long over = writer.framesOverFullScale();
    // Samples over full scale are lost only in PCM, where pcmBits is not 0; other formats get a
    // milder note.
    bool clipped = over > 0 && format_.pcmBits != 0;
    const char* overNote = "";
    if (clipped)
        overNote = " (clipped in the file)";
    else if (over > 0)
        overNote = (format_.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT ? " (not clipped: the file holds floats)"
                                                                             : " (a decoder may clip them)";
    char summary[1024];
    std::snprintf(summary, sizeof summary,
                  "%s: %.3f s, %d Hz, %d channel%s, %s; peak %s, %lld sample%s over full scale%s; %s; %s",
                  toStandardOutput_ ? "standard output" : job_.outputPath.c_str(), seconds, static_cast<int>(rate_),
                  channels_, channels_ == 1 ? "" : "s", format_.description.c_str(), decibelText(writer.peak()).c_str(),
                  over, over == 1 ? "" : "s", overNote, loudnessText().c_str(), speed);
    recordOutcome(elapsed);
    sayResult(summary);
    if (clipped) {
        // The decibels over full scale plus a margin of 0.1, rounded up to a tenth: a peak of 1.5
        // is 3.52 dB over, which makes 3.7 and, from a gain of 0, the advice --gain -3.7.
        double headroom = std::ceil((20.0 * std::log10(static_cast<double>(writer.peak())) + 0.1) * 10.0) / 10.0;
        char advice[64];
        std::snprintf(advice, sizeof advice, "--gain %.1f", options_.gainDb - headroom);
        sayWarning(shown_ + ": " + std::to_string(over) + " sample" + (over == 1 ? "" : "s") +
                   " clipped at full scale; " + advice + " (or --normalize -0.1) keeps them");
    }
    if (writer.nonFiniteSamples() > 0)
        sayWarning("the plug-in produced " + std::to_string(writer.nonFiniteSamples()) +
                   " samples that are not finite numbers");
}

// completeOutput runs even after a failure in process, because that is where the unfinished output
// is dropped and the error reported. The summary follows only once OUT is complete.
int RenderSession::finish()
{
    if (spool_ && !failed_)
        normalizePass();
    if (!failed_ && partStart_ > 0 && written_ == 0)
        sayWarning("--start is at or beyond the end of the render (" + std::to_string(offered_) + " frames): " + shown_ +
                   " holds no audio");
    if (int failed = completeOutput())
        return failed;
    summarise();
    return 0;
}

// Keeps the bare message for the JSON report; the prefix goes only into the printed text.
int RenderJob::fail(const std::string& message)
{
    failure = message;
    return reportError(errorPrefix + message);
}

// A job with an error prefix prints one prefixed line and returns 2 itself, while a job without
// one goes through the command's usual usage report.
int RenderJob::usage(const std::string& message)
{
    failure = message;
    if (!errorPrefix.empty()) {
        reportError(errorPrefix + message);
        return 2;
    }
    return reportUsageError(command, message);
}

int RenderJob::prepareCabinet()
{
    // A job whose cabinet is already made passes straight through, so calling this ahead of open
    // costs nothing later. The flag is set only after success.
    if (cabinetReady_)
        return 0;
    // Chosen as RenderSession chooses rate_, so the cabinet and the plug-in run at the same rate.
    const double rate = input != nullptr ? input->sampleRate() : sampleRate;
    const std::string& name = options.cabinet.empty() ? std::string("none") : options.cabinet;
    std::string error;
    if (!makeCabinet(name, rate, options.cabinetOptions, cabinet_, error))
        return usage(error);
    cabinetReady_ = true;
    switch (cabinetKind(name)) {
    case CabinetKind::kNone: break;
    case CabinetKind::kSpeaker: sayDetail("cabinet: the built-in speaker filter"); break;
    case CabinetKind::kFile: sayDetail("cabinet: the impulse response '" + name + "'"); break;
    }
    return 0;
}

// The session lives only for this call, so its destructor tidies up after whichever step returns
// early. A failure while processing does not stop here: it travels in the session to finish.
int RenderJob::run()
{
    RenderSession session(*this);
    if (int failed = session.open())
        return failed;
    if (int failed = session.process())
        return failed;
    return session.finish();
}
