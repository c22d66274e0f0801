#include "mirovue/core/threads/doorbell.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

Doorbell::Doorbell() : m_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Doorbell::~Doorbell() {
  for (Node *node = m_posted.exchange(nullptr); node != nullptr;) delete std::exchange(node, node->next);
  if (m_fd >= 0) close(m_fd);
}

void Doorbell::Post(std::function<void()> call) {
  auto *node = new Node{std::move(call)};
  Node *head = m_posted.load(std::memory_order_relaxed);
  do node->next = head;
  while (!m_posted.compare_exchange_weak(head, node, std::memory_order_release, std::memory_order_relaxed));
  // Only the first of a run rings: the running thread takes the whole list
  // after clearing the ring, so a later post is either taken with it or
  // finds the list empty and rings again.
  if (head == nullptr && m_fd >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(m_fd, &one, sizeof one);
  }
}

void Doorbell::RunPosted() {
  if (m_fd >= 0) {
    uint64_t rings = 0;
    [[maybe_unused]] const ssize_t read = ::read(m_fd, &rings, sizeof rings);
  }
  // The list is newest first: turned round, it joins what is still ready
  // (from a call that runs this from its own loop) in the order of posting.
  Node *oldest = nullptr;
  for (Node *node = m_posted.exchange(nullptr, std::memory_order_acquire); node != nullptr;) {
    Node *next = node->next;
    node->next = oldest;
    oldest = node;
    node = next;
  }
  for (Node *node = oldest; node != nullptr; delete std::exchange(node, node->next))
    m_ready.push_back(std::move(node->call));
  while (!m_ready.empty()) {
    std::function<void()> call = std::move(m_ready.front());
    m_ready.pop_front();
    call();
  }
}
