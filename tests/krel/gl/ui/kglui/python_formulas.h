#pragma once

// Expected numbers from a python3 transcription of a widget's formulas: the
// script reads one case per input line (numbers separated by blanks) and
// prints one line of numbers per case; the run ends with a line "END".

#include "tests/support/peer_process.h"

#include <sstream>
#include <string>
#include <vector>

namespace krel::kglui::test
{

inline std::vector<std::vector<double>> python_rows(const std::string& script,
                                                    const std::vector<std::vector<double>>& cases)
{
    const std::string wrapped = "import sys, math\n" + script +
                                "\nfor line in sys.stdin:\n"
                                "    args = [float(v) for v in line.split()]\n"
                                "    if args:\n"
                                "        print(' '.join(repr(float(v)) for v in formula(*args)))\n"
                                "print('END')\n";
    krel::test::peer_process python({"python3", "-c", wrapped});
    std::ostringstream input;
    input.precision(17);
    for (const std::vector<double>& c : cases)
    {
        for (double v : c)
            input << v << ' ';
        input << '\n';
    }
    python.write(input.str());
    python.close_input();
    std::vector<std::vector<double>> rows;
    if (!python.wait_for("END\n", 20000))
        return rows;
    std::istringstream out(python.output());
    std::string line;
    while (std::getline(out, line) && line != "END")
    {
        std::istringstream fields(line);
        std::vector<double> row;
        double v = 0;
        while (fields >> v)
            row.push_back(v);
        rows.push_back(row);
    }
    return rows;
}

} // namespace krel::kglui::test
