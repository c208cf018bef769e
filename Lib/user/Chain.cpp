/*
 * Links and unlinks nodes of a circular list, where self-links stand for being alone.
 */
#include "Lib/user/Chain.h"

void CChainT::InsertBefore(CChainT* node) {
  // Must precede the read of node->m_prev, which may still be this node.
  Unlink();
  m_next = node;
  m_prev = node->m_prev;
  node->m_prev->m_next = this;
  node->m_prev = this;
}

void CChainT::Unlink() {
  m_prev->m_next = m_next;
  m_next->m_prev = m_prev;
  m_next = this;
  m_prev = this;
}

void CChain::DeleteAll() {
  while (CChain* node = First()) delete node;  // a node leaves the ring as it goes
}

int CChain::Count() const {
  int count = 0;
  for (const CChain* node = First(); node; node = Following(node)) ++count;
  return count;
}
