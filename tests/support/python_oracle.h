#pragma once

// Python 3 with numpy and OpenCV (Debian's interpreter, from the install
// script) as the outside truth of numerical tests: a test hands a program and
// its input text, and reads the numbers the program prints.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace krel::test
{

// Runs the program with `input` on its standard input and returns what it
// printed; a failing program fails the test with its error output.
inline std::string run_python(const std::string& program, const std::string& input = std::string())
{
    namespace fs = std::filesystem;
    std::random_device random;
    const fs::path folder = fs::temp_directory_path() /
                            ("krel_python_" + std::to_string(::getpid()) + "_" + std::to_string(random()));
    fs::create_directories(folder);
    const auto write = [](const fs::path& path, const std::string& text)
    {
        std::ofstream out(path, std::ios::binary);
        out << text;
    };
    const auto read = [](const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    };
    write(folder / "program.py", program);
    write(folder / "input.txt", input);
    const std::string interpreter = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    const std::string command = interpreter + " " + (folder / "program.py").string() + " < " +
                                (folder / "input.txt").string() + " > " + (folder / "output.txt").string() +
                                " 2> " + (folder / "error.txt").string();
    const int status = std::system(command.c_str());
    const std::string output = read(folder / "output.txt");
    const std::string error = read(folder / "error.txt");
    fs::remove_all(folder);
    EXPECT_EQ(status, 0) << error;
    return output;
}

// Every number of a text, in order.
inline std::vector<double> parse_numbers(const std::string& text)
{
    std::istringstream in(text);
    std::vector<double> numbers;
    std::string word;
    while (in >> word)
        numbers.push_back(std::stod(word));
    return numbers;
}

// Numbers written with every digit a double needs.
class number_writer
{
public:
    number_writer() { text_.precision(17); }
    template <typename T> number_writer& operator<<(const T& value)
    {
        text_ << value << ' ';
        return *this;
    }
    number_writer& line()
    {
        text_ << '\n';
        return *this;
    }
    std::string str() const { return text_.str(); }

private:
    std::ostringstream text_;
};

} // namespace krel::test
