// A stand-in for one console program of a chain, named by the name it is started under. It prints
// what it is, and the generator asks one question first; each writes a small result beside the data
// file named on line 1 of model1.txt. "hang" as the answer makes the generator leave a partial
// design file and wait for more input; "fail" makes it fail. It writes a progress mark without a
// line end on its standard error first.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

int main(int, char** argv) {
  std::string name = argv[0];
  name = name.substr(name.find_last_of('/') + 1);
  std::cout << name << " started" << std::endl;
  std::ifstream model("model1.txt");
  std::string bak;
  if (!std::getline(model, bak)) {
    std::cerr << name << ": no model1.txt" << std::endl;
    return 1;
  }
  const std::string stem = bak.substr(0, bak.find_last_of('.'));
  if (name == "gen_add_dom_mat") {
    // Progress without a line end, as the jackknife writes it, before the question.
    std::cerr << "Jac 1 / 2:  " << std::flush;
    std::cout << "\n Input Number for Env.  " << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer)) {
      std::cerr << name << ": end of input" << std::endl;
      return 1;
    }
    std::cout << "Env = " << answer << std::endl;
    if (answer == "fail") {
      std::cerr << name << ": the design is wrong" << std::endl;
      return 1;
    }
    if (answer == "hang") std::ofstream(stem + ".MAT.part1") << "half a design\n";  // what a cancel must not leave
    while (answer == "hang" && std::getline(std::cin, answer)) {
    }
    std::ofstream(stem + ".MAT") << "design\n";
    std::ofstream(stem + ".DAT") << "traits\n";
  } else if (name == "fit_var_diallel_cell") {
    std::ofstream(stem + ".VAR") << "variance report\n";
  } else if (name == "fit_cov_diallel_cell") {
    std::ofstream(stem + ".COV") << "covariance report\n";
  }
  std::cout << "\n Please Press Alt+F4 to Close This Screen.\n" << std::flush;
  return 0;
}
