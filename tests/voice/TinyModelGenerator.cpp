#include "TinyModelGenerator.h"

#include <QFile>
#include <QSaveFile>
#include <QtEndian>

#include <ggml.h>

#include <cmath>
#include <initializer_list>
#include <random>

namespace {

constexpr quint32 ggmlMagic = 0x67676d6c;

class ModelWriter
{
public:
    explicit ModelWriter(unsigned seed)
        : m_random(seed)
    {
    }

    void i32(qint32 value)
    {
        char bytes[4];
        qToLittleEndian(value, bytes);
        m_out.append(bytes, 4);
    }

    void f32(float value)
    {
        char bytes[4];
        qToLittleEndian(value, bytes);
        m_out.append(bytes, 4);
    }

    void text(const QByteArray &bytes)
    {
        i32(qint32(bytes.size()));
        m_out.append(bytes);
    }

    void randomFloats(qsizetype count, float low, float high)
    {
        std::uniform_real_distribution<float> value(low, high);
        for (qsizetype i = 0; i < count; ++i)
            f32(value(m_random));
    }

    // One tensor record: dimensions, name length, type, extents (ggml order,
    // fastest first), name, then the data: `scale` times a uniform random value,
    // or `fill` when scale is 0.
    void tensor(const QByteArray &name, std::initializer_list<qint32> extents, float scale = 0.1f, float fill = 0.0f,
                ggml_type type = GGML_TYPE_F32)
    {
        i32(qint32(extents.size()));
        i32(qint32(name.size()));
        i32(type);
        qsizetype elements = 1;
        for (const qint32 extent : extents) {
            i32(extent);
            elements *= extent;
        }
        m_out.append(name);
        std::uniform_real_distribution<float> random(-scale, scale);
        for (qsizetype i = 0; i < elements; ++i) {
            const float value = scale == 0.0f ? fill : random(m_random);
            if (type == GGML_TYPE_I32) {
                i32(0);
            } else if (type == GGML_TYPE_F16) {
                char bytes[2];
                qToLittleEndian<quint16>(ggml_fp32_to_fp16(value), bytes);
                m_out.append(bytes, 2);
            } else {
                f32(value);
            }
        }
    }

    // A half-precision matrix of `rows` rows of `width` random values, but for
    // one row, filled with `value`.
    void tensorRows(const QByteArray &name, qint32 width, qint32 rows, qint32 row, float value)
    {
        i32(2);
        i32(qint32(name.size()));
        i32(GGML_TYPE_F16);
        i32(width);
        i32(rows);
        m_out.append(name);
        std::uniform_real_distribution<float> random(-0.1f, 0.1f);
        for (qint32 r = 0; r < rows; ++r) {
            for (qint32 c = 0; c < width; ++c) {
                char bytes[2];
                qToLittleEndian<quint16>(ggml_fp32_to_fp16(r == row ? value : random(m_random)), bytes);
                m_out.append(bytes, 2);
            }
        }
    }

    // A weight matrix in half precision, as the published models store them.
    void matrix(const QByteArray &name, std::initializer_list<qint32> extents)
    {
        tensor(name, extents, 0.1f, 0.0f, GGML_TYPE_F16);
    }

    // A norm's scale and shift: ones and zeros, as an untrained network has.
    void norm(const QByteArray &prefix, qint32 size)
    {
        tensor(prefix + ".weight", {size}, 0.0f, 1.0f);
        tensor(prefix + ".bias", {size}, 0.0f, 0.0f);
    }

    // Pronounceable ASCII pieces, so transcripts are printable.
    QByteArray piece(bool wordStart, const QByteArray &marker)
    {
        static const char *syllables[] = {"ka", "lo", "mi", "ne", "su", "ta", "re", "vo", "pi", "do", "an", "er"};
        std::uniform_int_distribution<int> pick(0, 11);
        QByteArray out = wordStart ? marker : QByteArray();
        out += syllables[pick(m_random)];
        return out;
    }

    bool save(const QString &path)
    {
        QSaveFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(m_out) == m_out.size() && file.commit();
    }

private:
    QByteArray m_out;
    std::mt19937 m_random;
};

QByteArray indexed(const char *pattern, int index)
{
    return QByteArray(pattern).replace("%d", QByteArray::number(index));
}

} // namespace

bool TinyModelGenerator::writeWhisper(const QString &path, WhisperVoice voice, unsigned seed)
{
    const qint32 spokenToken = 1000;
    // The token ids of the special tokens are fixed by the multilingual
    // vocabulary size, so the vocabulary keeps its real size; every other
    // dimension is as small as the loader allows.
    const qint32 vocabulary = 51865;
    const qint32 textTokens = 50257; // the rest are added by the loader
    const qint32 audioContext = 1500;
    const qint32 textContext = 16;
    const qint32 state = 32;
    const qint32 heads = 2;
    const qint32 mels = 80;
    const qint32 frequencies = 201;

    ModelWriter out(seed);
    out.i32(qint32(ggmlMagic));
    for (const qint32 value : {vocabulary, audioContext, state, heads, 1, textContext, state, heads, 1, mels, 1})
        out.i32(value);

    out.i32(mels);
    out.i32(frequencies);
    out.randomFloats(qsizetype(mels) * frequencies, 0.0f, 0.05f);

    out.i32(textTokens);
    for (int i = 0; i < textTokens; ++i)
        out.text(i == spokenToken ? QByteArray(" ") + spokenWord : out.piece(i % 2 == 0, " "));

    out.tensor("encoder.positional_embedding", {state, audioContext});
    out.matrix("encoder.conv1.weight", {3, mels, state});
    out.tensor("encoder.conv1.bias", {1, state});
    out.matrix("encoder.conv2.weight", {3, state, state});
    out.tensor("encoder.conv2.bias", {1, state});
    out.norm("encoder.ln_post", state);

    const auto block = [&](const QByteArray &prefix, bool cross) {
        out.norm(prefix + ".mlp_ln", state);
        out.matrix(prefix + ".mlp.0.weight", {state, 4 * state});
        out.tensor(prefix + ".mlp.0.bias", {4 * state});
        out.matrix(prefix + ".mlp.2.weight", {4 * state, state});
        out.tensor(prefix + ".mlp.2.bias", {state});
        for (const QByteArray attention : {QByteArray("attn"), QByteArray("cross_attn")}) {
            if (attention == "cross_attn" && !cross)
                continue;
            out.norm(prefix + "." + attention + "_ln", state);
            out.matrix(prefix + "." + attention + ".query.weight", {state, state});
            out.tensor(prefix + "." + attention + ".query.bias", {state});
            out.matrix(prefix + "." + attention + ".key.weight", {state, state});
            out.matrix(prefix + "." + attention + ".value.weight", {state, state});
            out.tensor(prefix + "." + attention + ".value.bias", {state});
            out.matrix(prefix + "." + attention + ".out.weight", {state, state});
            out.tensor(prefix + "." + attention + ".out.bias", {state});
        }
    };
    block(indexed("encoder.blocks.%d", 0), false);

    out.tensor("decoder.positional_embedding", {state, textContext});
    if (voice == WhisperVoice::oneWord) {
        // The decoder's last norm ignores its input and gives all ones, so the
        // next-token scores are fixed; one text token's embedding is all ones
        // too, which makes it the overwhelming choice whenever text may follow.
        out.tensorRows("decoder.token_embedding.weight", state, vocabulary, spokenToken, 1.0f);
        out.tensor("decoder.ln.weight", {state}, 0.0f, 0.0f);
        out.tensor("decoder.ln.bias", {state}, 0.0f, 1.0f);
    } else {
        out.matrix("decoder.token_embedding.weight", {state, vocabulary});
        out.norm("decoder.ln", state);
    }
    block(indexed("decoder.blocks.%d", 0), true);

    return out.save(path);
}

bool TinyModelGenerator::writeParakeet(const QString &path, unsigned seed)
{
    const qint32 vocabulary = 24;
    const qint32 audioContext = 3200;
    const qint32 state = 8;
    const qint32 heads = 2;
    const qint32 layers = 1;
    const qint32 mels = 16;
    const qint32 fft = 64;
    const qint32 subsampling = 8;
    const qint32 channels = 4;
    const qint32 kernel = 3;
    const qint32 predictor = 8;
    const qint32 predictorLayers = 1;
    const qint32 durations = 2;
    const qint32 maxTokensPerFrame = 5;

    ModelWriter out(seed);
    out.i32(qint32(ggmlMagic));
    for (const qint32 value : {vocabulary, audioContext, state, heads, layers, mels, 0, fft, subsampling, channels,
                               kernel, predictor, predictorLayers, durations, maxTokensPerFrame})
        out.i32(value);

    const qint32 frequencies = fft / 2 + 1;
    out.i32(mels);
    out.i32(frequencies);
    out.randomFloats(qsizetype(mels) * frequencies, 0.0f, 0.05f);

    out.i32(fft); // a Hann window
    for (int i = 0; i < fft; ++i)
        out.f32(float(0.5 - 0.5 * std::cos(2.0 * M_PI * i / fft)));

    for (qint32 d = 0; d < durations; ++d)
        out.i32(d);

    out.i32(vocabulary);
    out.text("<unk>");
    out.text("<s>");
    out.text("</s>");
    for (int i = 3; i < vocabulary; ++i)
        out.text(out.piece(i % 2 == 1, "\xe2\x96\x81")); // the word-start mark "▁"

    const qint32 preEncoded = (mels / subsampling) * channels;
    out.tensor("encoder.pre_encode.out.weight", {preEncoded, state});
    out.tensor("encoder.pre_encode.out.bias", {state});
    for (const char *conv : {"0", "2", "5"}) {
        out.tensor(QByteArray("encoder.pre_encode.conv.") + conv + ".weight", {3, 3, 1, channels});
        out.tensor(QByteArray("encoder.pre_encode.conv.") + conv + ".bias", {1, 1, channels, 1});
    }
    for (const char *conv : {"3", "6"}) {
        out.tensor(QByteArray("encoder.pre_encode.conv.") + conv + ".weight", {1, 1, channels, channels});
        out.tensor(QByteArray("encoder.pre_encode.conv.") + conv + ".bias", {1, 1, channels, 1});
    }

    for (int i = 0; i < layers; ++i) {
        const QByteArray p = indexed("encoder.layers.%d", i);
        out.norm(p + ".norm_feed_forward1", state);
        out.tensor(p + ".feed_forward1.linear1.weight", {state, 4 * state});
        out.tensor(p + ".feed_forward1.linear2.weight", {4 * state, state});
        out.norm(p + ".norm_conv", state);
        out.tensor(p + ".conv.pointwise_conv1.weight", {state, 2 * state});
        out.tensor(p + ".conv.depthwise_conv.weight", {kernel, state});
        out.norm(p + ".conv.batch_norm", state);
        out.tensor(p + ".conv.batch_norm.running_mean", {state}, 0.0f, 0.0f);
        out.tensor(p + ".conv.batch_norm.running_var", {state}, 0.0f, 1.0f);
        out.tensor(p + ".conv.batch_norm.num_batches_tracked", {1}, 0.0f, 0.0f, GGML_TYPE_I32);
        out.tensor(p + ".conv.pointwise_conv2.weight", {state, state});
        out.norm(p + ".norm_self_att", state);
        out.tensor(p + ".self_attn.pos_bias_u", {state / heads, heads});
        out.tensor(p + ".self_attn.pos_bias_v", {state / heads, heads});
        for (const char *projection : {"linear_q", "linear_k", "linear_v", "linear_out", "linear_pos"})
            out.tensor(p + ".self_attn." + projection + ".weight", {state, state});
        out.norm(p + ".norm_feed_forward2", state);
        out.tensor(p + ".feed_forward2.linear1.weight", {state, 4 * state});
        out.tensor(p + ".feed_forward2.linear2.weight", {4 * state, state});
        out.norm(p + ".norm_out", state);
    }

    out.tensor("decoder.prediction.embed.weight", {predictor, vocabulary + 1});
    for (int i = 0; i < predictorLayers; ++i) {
        out.tensor(indexed("decoder.prediction.dec_rnn.lstm.weight_ih_l%d", i), {predictor, 4 * predictor});
        out.tensor(indexed("decoder.prediction.dec_rnn.lstm.weight_hh_l%d", i), {predictor, 4 * predictor});
        out.tensor(indexed("decoder.prediction.dec_rnn.lstm.bias_h_l%d", i), {4 * predictor});
    }

    const qint32 jointOutputs = vocabulary + durations + 1;
    out.tensor("joint.pred.weight", {predictor, predictor});
    out.tensor("joint.pred.bias", {predictor});
    out.tensor("joint.enc.weight", {state, predictor});
    out.tensor("joint.enc.bias", {predictor});
    out.tensor("joint.joint_net.2.weight", {predictor, jointOutputs}, 1.0f);
    out.tensor("joint.joint_net.2.bias", {jointOutputs}, 1.0f);

    return out.save(path);
}
