// The boundary of the library's public operations: they answer true or false and never let a
// standard exception out. What failed goes to standard error as the exception's what() and a
// newline (no flush requested), and the answer is false; an exception of any other kind passes on.
#pragma once

#include <exception>
#include <iostream>

namespace fennor::registry {

template <typename Operation>
bool AnswerFalseOnFailure(Operation&& operation) {
  try {
    return operation();
  } catch (const std::exception& error) {
    std::cerr << error.what() << '\n';
    return false;
  }
}

}  // namespace fennor::registry
