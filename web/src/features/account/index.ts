// The account feature: the user menu and the profile page.
export { UserMenu } from "./components/UserMenu";
export { ProfilePage, ProfileView } from "./ProfilePage";
