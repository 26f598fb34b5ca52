// Requests, post data and responses: defaults, header rules, the read-only
// switch and copies.

#include "request_impl.h"

#include <gtest/gtest.h>

#include <cstring>

namespace cef_internal {
namespace {

// A new request is writable and has the default field values. Giving it a body turns GET into POST
// only while the method is still GET.
TEST(RequestTest, DefaultsAndMethodFollowsPostData) {
  CefRefPtr<CefRequest> request = CefRequest::Create();
  EXPECT_FALSE(request->IsReadOnly());
  EXPECT_EQ("GET", request->GetMethod().ToString());
  EXPECT_EQ(RT_SUB_RESOURCE, request->GetResourceType());
  EXPECT_EQ(TT_EXPLICIT, request->GetTransitionType());
  EXPECT_EQ(0u, request->GetIdentifier());
  EXPECT_FALSE(request->GetPostData());

  CefRefPtr<CefPostData> data = CefPostData::Create();
  CefRefPtr<CefPostDataElement> element = CefPostDataElement::Create();
  // 19 is the length of the string without its terminating null.
  element->SetToBytes(19, "arg1=val1&arg2=val2");
  EXPECT_TRUE(data->AddElement(element));
  request->SetPostData(data);
  EXPECT_EQ("POST", request->GetMethod().ToString());

  // An explicit method is kept when data is set.
  CefRefPtr<CefRequest> put = CefRequest::Create();
  // The method was set first, so the body does not change it.
  put->SetMethod("PUT");
  put->SetPostData(data);
  EXPECT_EQ("PUT", put->GetMethod().ToString());
}

TEST(RequestTest, HeadersAreCaseBlindByNameAndRefererIsSeparate) {
  CefRefPtr<CefRequest> request = CefRequest::Create();
  CefRequest::HeaderMap map;
  // HeaderMap keeps duplicate names. Of the four entries, Referer moves to the referrer field and
  // three headers remain.
  map.emplace("Accept", "text/html");
  map.emplace("X-Multi", "1");
  map.emplace("X-Multi", "2");
  map.emplace("Referer", "http://from/");
  request->SetHeaderMap(map);

  CefRequest::HeaderMap got;
  request->GetHeaderMap(got);
  EXPECT_EQ(3u, got.size());
  EXPECT_EQ(0u, got.count("Referer"));
  EXPECT_EQ("http://from/", request->GetReferrerURL().ToString());
  EXPECT_EQ("text/html", request->GetHeaderByName("accept").ToString());

  // Without overwrite an existing header stays; with it every value goes.
  request->SetHeaderByName("x-multi", "3", false);
  request->GetHeaderMap(got);
  // Without overwrite, the existing X-Multi headers are found, so nothing is added and the count
  // stays 2.
  EXPECT_EQ(2u, got.count("X-Multi"));
  request->SetHeaderByName("x-multi", "3", true);
  request->GetHeaderMap(got);
  // Overwrite removed both X-Multi entries and added one under the key "x-multi". Map keys compare
  // exactly, so the count for "X-Multi" is 0, while the case-blind GetHeaderByName still finds
  // "3".
  EXPECT_EQ(0u, got.count("X-Multi"));
  EXPECT_EQ("3", request->GetHeaderByName("X-MULTI").ToString());
  request->SetHeaderByName("X-New", "n", false);
  EXPECT_EQ("n", request->GetHeaderByName("x-new").ToString());
}

TEST(RequestTest, ReadOnlyRequestIgnoresEverySetter) {
  CefRefPtr<CefRequest> request = CefRequest::Create();
  request->SetURL("http://a/");
  CefRefPtr<CefPostData> data = CefPostData::Create();
  CefRefPtr<CefPostDataElement> element = CefPostDataElement::Create();
  element->SetToFile("/tmp/x");
  data->AddElement(element);
  request->SetPostData(data);
  // The URL and body are set first and the request is frozen afterwards.
  SetRequestReadOnly(request, true);

  EXPECT_TRUE(request->IsReadOnly());
  request->SetURL("http://b/");
  request->SetMethod("DELETE");
  request->SetFlags(UR_FLAG_SKIP_CACHE);
  request->SetHeaderByName("X", "1", true);
  request->SetReferrer("http://r/", REFERRER_POLICY_NO_REFERRER);
  request->Set("http://c/", "GET", nullptr, CefRequest::HeaderMap());
  EXPECT_EQ("http://a/", request->GetURL().ToString());
  // The method is still the POST set earlier by the body, not DELETE or GET.
  EXPECT_EQ("POST", request->GetMethod().ToString());
  EXPECT_EQ(UR_FLAG_NONE, request->GetFlags());
  EXPECT_EQ("", request->GetHeaderByName("X").ToString());
  // Empty, because SetReferrer was ignored and Set's header map never arrived.
  EXPECT_EQ("", request->GetReferrerURL().ToString());

  // The body is frozen with it.
  EXPECT_TRUE(data->IsReadOnly());
  EXPECT_TRUE(element->IsReadOnly());
  EXPECT_FALSE(data->AddElement(CefPostDataElement::Create()));
  EXPECT_FALSE(data->RemoveElement(element));
  // Ignored: the frozen element keeps its file.
  element->SetToBytes(1, "z");
  EXPECT_EQ(PDE_TYPE_FILE, element->GetType());
  EXPECT_EQ("/tmp/x", element->GetFile().ToString());

  // A copy is writable and independent.
  CefRefPtr<CefRequest> copy = CopyRequest(request);
  EXPECT_FALSE(copy->IsReadOnly());
  copy->SetURL("http://copy/");
  EXPECT_EQ("http://a/", request->GetURL().ToString());
  // The body was copied deeply, so the copy has its own single element.
  EXPECT_EQ(1u, copy->GetPostData()->GetElementCount());
}

TEST(PostDataTest, ElementsAndBytes) {
  CefRefPtr<CefPostDataElement> element = CefPostDataElement::Create();
  EXPECT_EQ(PDE_TYPE_EMPTY, element->GetType());
  element->SetToBytes(5, "hello");
  EXPECT_EQ(PDE_TYPE_BYTES, element->GetType());
  EXPECT_EQ(5u, element->GetBytesCount());
  char buffer[8] = {};
  // Only the requested 3 of 5 bytes are copied.
  EXPECT_EQ(3u, element->GetBytes(3, buffer));
  EXPECT_EQ(std::string("hel"), std::string(buffer, 3));
  // The buffer holds 8, but only the 5 stored bytes are copied.
  EXPECT_EQ(5u, element->GetBytes(sizeof(buffer), buffer));
  EXPECT_EQ(0u, element->GetBytes(8, nullptr));
  // A null pointer empties the element whatever the size says.
  element->SetToBytes(4, nullptr);
  EXPECT_EQ(0u, element->GetBytesCount());

  CefRefPtr<CefPostData> data = CefPostData::Create();
  EXPECT_FALSE(data->AddElement(nullptr));
  CefRefPtr<CefPostDataElement> other = CefPostDataElement::Create();
  data->AddElement(element);
  data->AddElement(other);
  EXPECT_EQ(2u, data->GetElementCount());
  EXPECT_TRUE(data->RemoveElement(element));
  // The element is no longer in the list, so a second removal fails.
  EXPECT_FALSE(data->RemoveElement(element));
  CefPostData::ElementVector elements;
  data->GetElements(elements);
  ASSERT_EQ(1u, elements.size());
  EXPECT_EQ(other.get(), elements[0].get());
  data->RemoveElements();
  EXPECT_EQ(0u, data->GetElementCount());
  EXPECT_FALSE(data->HasExcludedElements());
  SetPostDataHasExcluded(data, true);
  EXPECT_TRUE(data->HasExcludedElements());
}

TEST(ResponseTest, FieldsHeadersAndReadOnly) {
  CefRefPtr<CefResponse> response = CefResponse::Create();
  EXPECT_EQ(0, response->GetStatus());
  EXPECT_EQ(ERR_NONE, response->GetError());
  response->SetStatus(404);
  response->SetStatusText("Not Found");
  response->SetMimeType("text/html");
  response->SetError(ERR_FILE_NOT_FOUND);
  CefResponse::HeaderMap map;
  map.emplace("Content-Type", "text/html");
  map.emplace("Set-Cookie", "a=1");
  map.emplace("Set-Cookie", "b=2");
  response->SetHeaderMap(map);
  // Equal keys keep their insertion order in the multimap, so "a=1" comes first.
  EXPECT_EQ("a=1", response->GetHeader("set-cookie").ToString());
  EXPECT_EQ("", response->GetHeader("X-None").ToString());

  SetResponseReadOnly(response, true);
  response->SetStatus(200);
  response->SetHeaderMap(CefResponse::HeaderMap());
  EXPECT_EQ(404, response->GetStatus());
  CefResponse::HeaderMap got;
  response->GetHeaderMap(got);
  // The empty map was ignored, so all three headers remain.
  EXPECT_EQ(3u, got.size());
  EXPECT_EQ(ERR_FILE_NOT_FOUND, response->GetError());
}

TEST(RequestIdentifierTest, IdentifiersAreUniqueAndEngineSet) {
  uint64_t a = NextRequestIdentifier();
  uint64_t b = NextRequestIdentifier();
  EXPECT_NE(0u, a);
  EXPECT_LT(a, b);
  CefRefPtr<CefRequest> request = CefRequest::Create();
  SetRequestIdentifier(request, b);
  SetRequestResourceType(request, RT_MAIN_FRAME);
  // A transition type combines a source with flag bits. Masking with TT_SOURCE_MASK gets back
  // TT_LINK.
  SetRequestTransitionType(
      request, static_cast<cef_transition_type_t>(TT_LINK | TT_FORWARD_BACK_FLAG));
  EXPECT_EQ(b, request->GetIdentifier());
  EXPECT_EQ(RT_MAIN_FRAME, request->GetResourceType());
  EXPECT_EQ(TT_LINK, request->GetTransitionType() & TT_SOURCE_MASK);
  // Engine setters ignore null.
  SetRequestReadOnly(nullptr, true);
  EXPECT_FALSE(CopyRequest(nullptr));
}

}  // namespace
}  // namespace cef_internal
