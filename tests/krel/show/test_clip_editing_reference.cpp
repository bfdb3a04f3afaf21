// The frame arithmetic of trims, slices and time inserts over random clip
// layouts at film, PAL, NTSC and 60 fps rates, against a Python reference
// that counts in whole frames.
#include "tests/krel/show/show_model_support.h"
#include "tests/support/python_oracle.h"

#include <gtest/gtest.h>
#include <cmath>
#include <random>
#include <sstream>

namespace krel::show
{
namespace
{

const char* const reference_program = R"PY(
import sys

def nominal(rate):
    return (rate + 500) // 1000

for line in sys.stdin:
    f = line.split()
    kind, rate = f[0], int(f[1])
    v = [int(x) for x in f[2:]]
    if kind == 'T0':
        start, dur, x, r = v
        if dur != 0:
            dur = dur + x
        elif x < 0:
            dur = r + x - start
        print(max(dur, 0))
    elif kind == 'T1':
        start, dur, x = v
        new_start = start + x
        if dur != 0:
            dur = dur - x
        print(new_start, max(dur, 0))
    elif kind == 'S':
        start, dur, t = v
        end = start + dur
        if start < t < end:
            print(t - start, t, end - t)
        else:
            print('none')
    elif kind == 'I':
        length, p, amount, n = v[:4]
        clips = [(v[4 + 2 * i], v[5 + 2 * i]) for i in range(n)]
        hit = [c for c in clips if c[0] + c[1] >= p]
        for s, d in hit:
            if s + d + amount > length:
                amount = length - (s + d)
        amount = max(amount, 0)
        out = [str(amount)]
        for s, d in clips:
            if s + d >= p:
                if s >= p:
                    s += amount
                elif d >= 1:
                    d += amount
            out += [str(s), str(d)]
        print(' '.join(out))
)PY";

class clip_editing_reference_test : public test::show_model_test
{
  protected:
    static timing::time at_frame(int64_t n)
    {
        timing::time t;
        t.set_frame(n);
        return t;
    }
};

TEST_F(clip_editing_reference_test, trims_slices_and_inserts_match_the_reference)
{
    std::mt19937 random(20261217);
    const auto pick = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(random); };
    std::ostringstream input;
    std::vector<std::string> cases;
    for (int64_t rate : {23976, 25000, 29970, 60000})
        for (int round = 0; round < 60; ++round)
        {
            const int64_t start = pick(0, 5000);
            const int64_t duration = pick(0, 3) == 0 ? 0 : pick(1, 3000);
            std::ostringstream line;
            switch (round % 4)
            {
            case 0:
                line << "T0 " << rate << ' ' << start << ' ' << duration << ' ' << pick(-400, 400) << ' '
                     << start + pick(0, 4000);
                break;
            case 1:
                line << "T1 " << rate << ' ' << start << ' ' << duration << ' ' << pick(-400, 400);
                break;
            case 2:
                line << "S " << rate << ' ' << start << ' ' << (duration == 0 ? 1 : duration) << ' '
                     << start + pick(-10, duration + 10);
                break;
            default:
            {
                const int64_t n = pick(1, 8);
                line << "I " << rate << ' ' << 20000 << ' ' << pick(0, 10000) << ' ' << pick(0, 6000) << ' ' << n;
                for (int64_t i = 0; i < n; ++i)
                    line << ' ' << pick(0, 15000) << ' ' << pick(0, 4000);
            }
            }
            cases.push_back(line.str());
            input << line.str() << '\n';
        }

    const std::string expected_text = test::run_python(reference_program, input.str());
    std::istringstream expected_lines(expected_text);
    for (const std::string& text : cases)
    {
        std::string expected;
        ASSERT_TRUE(std::getline(expected_lines, expected)) << text;
        std::istringstream in(text);
        std::string kind;
        int64_t rate = 0;
        in >> kind >> rate;
        timing::time::set_default_frame_rate(rate);
        std::ostringstream got;
        sequence seq("S", 1, &settings_, nullptr, false);
        sub_sequence& root = *seq.get_sub_sequences()[0];
        layer& l = *root.insert_layer(-1, false);
        const auto add = [&](int64_t start, int64_t duration)
        {
            auto c = std::make_shared<layer_container>();
            c->set_id(sequence_interface::take_container_id());
            c->set_start(at_frame(start));
            c->set_duration(at_frame(duration));
            l.add_container(c);
            return c;
        };
        if (kind == "T0" || kind == "T1")
        {
            int64_t start = 0, duration = 0, x = 0, r = 0;
            in >> start >> duration >> x;
            auto c = add(start, duration);
            if (kind == "T0")
            {
                in >> r;
                root.trim_containers(double(x), 0, at_frame(r), {c});
                got << c->get_duration().get_frame();
            }
            else
            {
                root.trim_containers(double(x), 1, timing::time(), {c});
                // A start moved before 0 is counted to the nearest frame: the
                // frame view of negative times truncates towards 0.
                const timing::time& moved = c->get_start();
                got << std::llround(moved.get_usec() * double(moved.get_nominal_fps()) / 1e6) << ' '
                    << c->get_duration().get_frame();
            }
        }
        else if (kind == "S")
        {
            int64_t start = 0, duration = 0, t = 0;
            in >> start >> duration >> t;
            auto c = add(start, duration);
            const auto made = seq.slice_containers(at_frame(t), false, {c}, false);
            if (made[0].empty())
                got << "none";
            else
            {
                auto copy = l.find_container(made[0][0]);
                got << c->get_duration().get_frame() << ' ' << copy->get_start().get_frame() << ' '
                    << copy->get_duration().get_frame();
            }
        }
        else
        {
            int64_t length = 0, p = 0, amount = 0, n = 0;
            in >> length >> p >> amount >> n;
            seq.set_duration(at_frame(length));
            std::vector<std::shared_ptr<layer_container>> clips;
            for (int64_t i = 0; i < n; ++i)
            {
                int64_t s = 0, d = 0;
                in >> s >> d;
                clips.push_back(add(s, d));
            }
            timing::time applied = at_frame(amount);
            seq.insert_time(at_frame(p), applied, sequence::all_screens, false);
            got << applied.get_frame();
            for (const auto& c : clips)
                got << ' ' << c->get_start().get_frame() << ' ' << c->get_duration().get_frame();
        }
        EXPECT_EQ(got.str(), expected) << text;
    }
}

} // namespace
} // namespace krel::show
